/*
 * Provides the four tunnel kinds as constant objects and maps a name back to its object. The
 * accessors return the same address on every call, so pointers can be held for the life of the
 * process.
 */
#include "model/TunnelType.h"

#include <QDebug>

namespace {

// The kinds differ only in their names.
class TunnelTypeKind final : public TunnelType {
public:
    // Being constexpr, it lets the objects below be initialised before dynamic initialisers run,
    // so static objects elsewhere can use them.
    explicit constexpr TunnelTypeKind(const char *name) : m_name(name) { }
    QString name() const override { return QString::fromLatin1(m_name); }

private:
    // Holds the pointer, not a copy, so the text must outlive the object, as a literal does.
    const char *const m_name;
};

const TunnelTypeKind openVpnInstance("OpenVPN");
const TunnelTypeKind openConnectInstance("OpenConnect");
const TunnelTypeKind wireGuardInstance("WireGuard");
const TunnelTypeKind ipSecInstance("IpSec");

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
