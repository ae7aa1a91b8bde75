#pragma once

#include "os/linux/ToolLocator.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <exception>

// Thrown when the ip tool is in none of its places.
class IpLinkNotFound : public std::exception {
public:
    IpLinkNotFound();
    QString message() const { return m_message; }

private:
    QString m_message;
};

// Changes links and interface addresses through the ip tool, as root. Made for
// the one or two commands a caller needs, so the tool is looked up each time.
// Only a missing tool is reported; a failing command is only logged, and a
// command with an invalid name, address, prefix length or MTU is not run.
class IpLink {
public:
    // Takes the first existing candidate; throws IpLinkNotFound when none exists.
    explicit IpLink(const QStringList &candidates = ToolLocator::ipCandidates());

    void setInterfaceUp(const QString &name);
    void addLink(const QString &name, const QString &type);
    void addWireGuardLink(const QString &name);
    void deleteLink(const QString &name);
    void deleteWireGuardLink(const QString &name);
    void setMtu(const QString &name, int mtu);
    void addAddress(const QString &name, const QHostAddress &address, int prefixLength);
    void addAddressWithPeer(const QString &name, const QHostAddress &address, int prefixLength,
        const QHostAddress &peer);
    void deleteAddress(const QString &name, const QHostAddress &address, int prefixLength);
    // An address added with a peer is only found again with that peer.
    void deleteAddressWithPeer(const QString &name, const QHostAddress &address, int prefixLength,
        const QHostAddress &peer);
    void addIpv6Address(const QString &name, const QHostAddress &address, int prefixLength);
    void deleteIpv6Address(const QString &name, const QHostAddress &address, int prefixLength);

private:
    void run(bool argumentsValid, const QStringList &arguments) const;

    QString m_program;
};
