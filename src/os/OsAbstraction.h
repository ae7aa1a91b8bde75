#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// Every operating-system operation the backend and the GUI use, one object per
// process. Tool failures are reported through errorMessage, never thrown.
//
// Only the name-server operations and those behind the tun interface are
// declared so far.
class OsAbstraction : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The servers the chosen DNS manager reports for the link; empty after a
    // reported failure.
    virtual QList<QHostAddress> getNameServersOfInterface(const QString &interfaceName) = 0;
    // Saves the current DNS state under the layer, then applies a non-empty
    // list system-wide.
    virtual void setNameServersToUpInterfaces(const QString &layer, const QStringList &nameServers)
        = 0;
    // Puts back what was saved under the layer.
    virtual void restoreNameServers(const QString &layer) = 0;
    // Makes a non-empty list the system's name servers for good.
    virtual void setSystemNameServers(const QStringList &nameServers) = 0;
    virtual void restoreSystemDHCPNameServer() = 0;
    // Saves the current DNS state under the layer, then sets a non-empty list
    // on the named interface.
    virtual void setNameServersToVpnInterface(
        const QString &layer, const QStringList &nameServers, const QString &interfaceName)
        = 0;

    // Addresses and the four /2 split routes of a tunnel device.
    virtual void setVPNInterfaceIPV4AddressAndGateway(const QString &interfaceName,
        const QHostAddress &address, const QHostAddress &netmask, const QHostAddress &gateway)
        = 0;
    virtual void removeVPNInterfaceIPV4Address(
        const QString &interfaceName, const QHostAddress &address)
        = 0;
    virtual void addVPNInterfaceIPV6Address(
        const QString &interfaceName, const QHostAddress &address)
        = 0;
    virtual void removeVPNInterfaceIPV6Address(
        const QString &interfaceName, const QHostAddress &address)
        = 0;
    virtual void addFourSplittedRoutes(const QHostAddress &gateway) = 0;
    virtual void addFourSplittedRoutesToDevice(const QString &device) = 0;
    virtual void removeFourSplittedRoutes() = 0;
    virtual void addFourSplittedIpv6Routes(const QHostAddress &gateway) = 0;
    virtual void addFourSplittedIpv6RoutesToDevice(const QString &device) = 0;
    virtual void removeFourSplittedIpv6Routes() = 0;
    // Removes what outside-DNS guards of a tun device left behind.
    virtual void cleanUpTunInterface() = 0;

signals:
    void errorMessage(const QString &message, const QString &info);
};
