#pragma once

#include "os/linux/IpOutcome.h"
#include "os/linux/ToolLocator.h"
#include "protection/WireGuardUtility.h"

#include <QString>
#include <QStringList>
#include <functional>

class IpLink;

// WireGuardUtility over the wg program, run as root, and rtnetlink for the
// links themselves. Keys never travel on a command line and never reach the
// log: genKey makes the key in this process, pubKey hands it to wg on
// standard input, and so does a preshared key; the output of dump is kept out
// of the log. wg reads no file by a name: a name in a directory the user can
// write could be swapped before root opens it. This process reads the file
// with its own ids and wg reads the bytes from its standard input
// ("/dev/stdin").
//
// deleteInterface takes a name from settings the user can write, so it
// deletes only a WireGuard link: the kernel's kind, or a tun device with wg's
// control socket (the userspace implementation); any other link stays.
//
// A link name that the kernel would not take (or that could lead wg outside
// its socket directory) is refused without running anything, as are
// addresses, prefix lengths and MTUs out of range.
class LinuxWireGuardImpl : public WireGuardUtility {
public:
    static constexpr int keyTimeoutMs = 30000;
    static constexpr int commandTimeoutMs = 10000;

    // Throws LinuxWireGuardNotFound when no file exists at wgPath; there is no
    // second place to look. Both parameters are there only for tests.
    explicit LinuxWireGuardImpl(const QString &wgPath = QStringLiteral("/usr/bin/wg"),
        const QStringList &ipCandidates = ToolLocator::ipCandidates());
    virtual ~LinuxWireGuardImpl();

    bool setConf(const QString &interface, const QString &configurationPath) override;
    bool addInterface(const QString &interface) override;
    bool deleteInterface(const QString &interface) override;
    bool setPrivateKey(const QString &interface, const QString &privateKeyPath) override;
    bool setPeer(const QString &interface, const QString &publicKey, const QString &presharedKey,
        const QList<QHostAddress> &allowedIps, const QList<int> &prefixLengths,
        const QHostAddress &endpoint, int port, int persistentKeepalive) override;
    QByteArray latestHandshakes(const QString &interface) override;
    QByteArray transfer(const QString &interface) override;
    QString genKey() override;
    QByteArray pubKey(const QString &privateKey) override;
    QByteArray dump(const QString &interface) override;
    bool addAddress(
        const QString &interface, const QHostAddress &address, int prefixLength) override;
    bool removePeer(const QString &interface, const QString &publicKey) override;
    bool setMtu(const QString &interface, int mtu) override;

private:
    bool runWg(const QStringList &arguments);
    bool runWgOnFile(QStringList arguments, const QString &path, const QString &description);
    QByteArray wgOutput(const QStringList &arguments);
    QByteArray wgSecretOutput(const QStringList &arguments);
    bool runIp(const std::function<IpOutcome(IpLink &)> &command);

    QString m_wgPath;
    QStringList m_ipCandidates;
};
