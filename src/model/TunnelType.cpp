#include "model/TunnelType.h"

#include <QDebug>

namespace {

class TunnelTypeOpenVPN243 final : public TunnelType {
public:
    QString name() const override { return QStringLiteral("OpenVPN"); }
};

class TunnelTypeOpenConnect final : public TunnelType {
public:
    QString name() const override { return QStringLiteral("OpenConnect"); }
};

class TunnelTypeWireGuard final : public TunnelType {
public:
    QString name() const override { return QStringLiteral("WireGuard"); }
};

class TunnelTypeIpSec final : public TunnelType {
public:
    QString name() const override { return QStringLiteral("IpSec"); }
};

const TunnelTypeOpenVPN243 openVpnInstance;
const TunnelTypeOpenConnect openConnectInstance;
const TunnelTypeWireGuard wireGuardInstance;
const TunnelTypeIpSec ipSecInstance;

} // namespace

const TunnelType *TunnelType::openVpn()
{
    return &openVpnInstance;
}

const TunnelType *TunnelType::openConnect()
{
    return &openConnectInstance;
}

const TunnelType *TunnelType::wireGuard()
{
    return &wireGuardInstance;
}

const TunnelType *TunnelType::ipSec()
{
    return &ipSecInstance;
}

const TunnelType *TunnelType::fromName(const QString &name)
{
    for (const TunnelType *type : { openConnect(), openVpn(), ipSec(), wireGuard() }) {
        if (type->name() == name)
            return type;
    }
    qDebug() << "TunnelType"
             << "Unexpected switch value: " << name;
    return openVpn();
}

QList<const TunnelType *> allTunnelTypes()
{
    return { TunnelType::openVpn(), TunnelType::openConnect(), TunnelType::wireGuard(),
        TunnelType::ipSec() };
}
