#pragma once

#include <QString>
#include <QStringList>

// One VPN network interface. Only what the DNS code uses is declared so far.
class VpnInterface {
public:
    virtual ~VpnInterface() = default;

    virtual bool isNull() const { return false; }
    // The device name; empty for the null interface.
    virtual QString interfaceName() const = 0;
    // Name servers of one DNS-stack layer for this interface.
    virtual void setNameServers(const QString &stackLayer, const QStringList &servers) = 0;
};
