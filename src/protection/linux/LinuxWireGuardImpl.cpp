#include "protection/linux/LinuxWireGuardImpl.h"

#include "base/isValidLinkName.h"
#include "os/ProcessExecutor.h"
#include "os/ProgramStarts.h"
#include "os/linux/CommandRunner.h"
#include "os/linux/IpArguments.h"
#include "os/linux/IpLink.h"
#include "protection/linux/LinuxWireGuardNotFound.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>

namespace {

// wg of the userspace implementation turns the link name into a socket path,
// so a name is checked before wg sees it.
bool isValidInterface(const QString &interface)
{
    if (isValidLinkName(interface))
        return true;
    qWarning() << "WireGuard: not running a command for the invalid interface name" << interface;
    return false;
}

// The runner decoded the output as UTF-8; encoding it again gives the bytes back.
QByteArray outputOf(const CommandRunner &runner)
{
    return runner.succeeded() ? runner.standardOutput().toUtf8() : QByteArray();
}

} // namespace

LinuxWireGuardImpl::LinuxWireGuardImpl(const QString &wgPath, const QStringList &ipCandidates)
    : m_wgPath(wgPath), m_ipCandidates(ipCandidates)
{
    if (!QFileInfo::exists(m_wgPath))
        throw LinuxWireGuardNotFound();
}

LinuxWireGuardImpl::~LinuxWireGuardImpl() = default;

bool LinuxWireGuardImpl::setConf(const QString &interface, const QString &configurationPath)
{
    if (!isValidInterface(interface))
        return false;
    return runWgOnCopy(
        { QStringLiteral("setconf"), interface }, configurationPath, QStringLiteral("config file"));
}

bool LinuxWireGuardImpl::addInterface(const QString &interface)
{
    if (!isValidInterface(interface))
        return false;
    return runIp([&](IpLink &ip) { return ip.addWireGuardLink(interface); });
}

// The name comes from settings the user can write, and root deletes the link:
// only a WireGuard link goes, the kernel's or a userspace one (a tun device
// with wg's control socket).
bool LinuxWireGuardImpl::deleteInterface(const QString &interface)
{
    if (!isValidInterface(interface))
        return false;
    return runIp([&](IpLink &ip) {
        const std::optional<QString> kind = ip.linkKind(interface);
        if (!kind)
            return IpOutcome::done();
        const QFileInfo socket(QStringLiteral("/var/run/wireguard/%1.sock").arg(interface));
        if (*kind != QLatin1String("wireguard")
            && !(*kind == QLatin1String("tun") && socket.exists() && !socket.isSymLink()
                && socket.ownerId() == 0)) {
            qWarning() << "WireGuard: not deleting" << interface << "- it is a link of kind"
                       << *kind << ", not WireGuard";
            return IpOutcome::failed(QStringLiteral("not a WireGuard link"));
        }
        return ip.deleteWireGuardLink(interface);
    });
}

bool LinuxWireGuardImpl::setPrivateKey(const QString &interface, const QString &privateKeyPath)
{
    if (!isValidInterface(interface))
        return false;
    return runWgOnCopy({ QStringLiteral("set"), interface, QStringLiteral("private-key") },
        privateKeyPath, QStringLiteral("file with private key"));
}

bool LinuxWireGuardImpl::setPeer(const QString &interface, const QString &publicKey,
    const QString &presharedKey, const QList<QHostAddress> &allowedIps,
    const QList<int> &prefixLengths, const QHostAddress &endpoint, int port,
    int persistentKeepalive)
{
    if (allowedIps.size() != prefixLengths.size()) {
        qDebug().nospace() << "Warning: Allowed Ip size is " << allowedIps.size()
                           << " while Allowed Ip Mask size is " << prefixLengths.size()
                           << ". Aborting!";
        return false;
    }
    if (!isValidInterface(interface))
        return false;

    QStringList allowed;
    for (int i = 0; i < allowedIps.size(); ++i)
        allowed.append(
            allowedIps.at(i).toString() + QLatin1Char('/') + QString::number(prefixLengths.at(i)));

    QStringList arguments { QStringLiteral("set"), interface, QStringLiteral("peer"), publicKey };
    // Owner-only, and deleted when this call returns whatever wg did.
    QTemporaryFile presharedKeyFile;
    if (!presharedKey.isEmpty()) {
        if (!presharedKeyFile.open()) {
            qWarning() << "WireGuard: fail creating temporary file for preshared key";
            return false;
        }
        presharedKeyFile.write(presharedKey.toLocal8Bit());
        presharedKeyFile.close();
        arguments << QStringLiteral("preshared-key") << presharedKeyFile.fileName();
    }
    arguments << QStringLiteral("allowed-ips") << allowed.join(QLatin1Char(','))
              << QStringLiteral("endpoint")
              << endpoint.toString() + QLatin1Char(':') + QString::number(port)
              << QStringLiteral("persistent-keepalive") << QString::number(persistentKeepalive);
    return runWg(arguments);
}

QByteArray LinuxWireGuardImpl::latestHandshakes(const QString &interface)
{
    if (!isValidInterface(interface))
        return QByteArray();
    return wgOutput({ QStringLiteral("show"), interface, QStringLiteral("latest-handshakes") });
}

QByteArray LinuxWireGuardImpl::transfer(const QString &interface)
{
    if (!isValidInterface(interface))
        return QByteArray();
    return wgOutput({ QStringLiteral("show"), interface, QStringLiteral("transfer") });
}

QString LinuxWireGuardImpl::genKey()
{
    ProcessExecutor executor(QFileInfo(m_wgPath), { QStringLiteral("genkey") });
    if (!executor.execute(keyTimeoutMs, keyTimeoutMs))
        return QString();
    return executor.output();
}

QByteArray LinuxWireGuardImpl::pubKey(const QString &privateKey)
{
    const QStringList arguments { QStringLiteral("pubkey") };
    qDebug() << "Executing:";
    qDebug() << m_wgPath << arguments;

    QProcess process;
    process.start(m_wgPath, arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted(keyTimeoutMs)) {
        qWarning("Process failed to start");
        return QByteArray();
    }
    ProgramStarts::note();
    process.write(privateKey.toLocal8Bit());
    process.closeWriteChannel();
    if (!process.waitForFinished(keyTimeoutMs)) {
        qWarning() << "Process did not finish within" << keyTimeoutMs << "ms";
        process.kill();
        process.waitForFinished(1000);
        return QByteArray();
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("Process failed with exit code: %d", process.exitCode());
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

QByteArray LinuxWireGuardImpl::dump(const QString &interface)
{
    if (!isValidInterface(interface))
        return QByteArray();
    // The first line holds the link's private key.
    return wgSecretOutput({ QStringLiteral("show"), interface, QStringLiteral("dump") });
}

bool LinuxWireGuardImpl::addAddress(
    const QString &interface, const QHostAddress &address, int prefixLength)
{
    if (!isValidInterface(interface))
        return false;
    if (!IpArguments::isNetwork(address, prefixLength)) {
        qWarning() << "WireGuard: not adding the invalid address" << address << prefixLength;
        return false;
    }
    return runIp([&](IpLink &ip) { return ip.addAddress(interface, address, prefixLength); });
}

bool LinuxWireGuardImpl::removePeer(const QString &interface, const QString &publicKey)
{
    if (!isValidInterface(interface))
        return false;
    return runWg({ QStringLiteral("set"), interface, QStringLiteral("peer"), publicKey,
        QStringLiteral("remove") });
}

bool LinuxWireGuardImpl::setMtu(const QString &interface, int mtu)
{
    if (!isValidInterface(interface))
        return false;
    if (!IpArguments::isMtu(mtu)) {
        qWarning() << "WireGuard: not setting the invalid MTU" << mtu;
        return false;
    }
    return runIp([&](IpLink &ip) { return ip.setMtu(interface, mtu); });
}

bool LinuxWireGuardImpl::runWg(const QStringList &arguments)
{
    CommandRunner runner(m_wgPath, commandTimeoutMs, commandTimeoutMs);
    runner.run(arguments);
    return runner.succeeded();
}

// wg runs as root and echoes lines of a file it cannot parse, so it never
// gets a path chosen outside: only an owner-only copy, made with this
// process's ids, of a file those ids can read. Both its streams stay out of
// the log, since the file holds a private key.
bool LinuxWireGuardImpl::runWgOnCopy(
    QStringList arguments, const QString &path, const QString &description)
{
    QFile source(path);
    if (!source.exists()) {
        qWarning().noquote() << QStringLiteral("No %1 found at %2").arg(description, path);
        return false;
    }
    QTemporaryFile copy;
    if (!source.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral("Cannot read the %1 at %2").arg(description, path);
        return false;
    }
    if (!copy.open() || copy.write(source.readAll()) < 0 || !copy.flush()) {
        qWarning() << "WireGuard: fail creating temporary file for the" << description;
        return false;
    }
    arguments << copy.fileName();
    CommandRunner runner(m_wgPath, commandTimeoutMs, commandTimeoutMs);
    runner.runWithSecretOutput(arguments);
    return runner.succeeded();
}

QByteArray LinuxWireGuardImpl::wgOutput(const QStringList &arguments)
{
    CommandRunner runner(m_wgPath, commandTimeoutMs, commandTimeoutMs);
    runner.run(arguments);
    return outputOf(runner);
}

QByteArray LinuxWireGuardImpl::wgSecretOutput(const QStringList &arguments)
{
    CommandRunner runner(m_wgPath, commandTimeoutMs, commandTimeoutMs);
    runner.runWithSecretOutput(arguments);
    return outputOf(runner);
}

// A failing ip fails the operation: a link that was never made must not
// count as made. Deleting a link that is already gone counts as done.
bool LinuxWireGuardImpl::runIp(const std::function<IpOutcome(IpLink &)> &command)
{
    try {
        IpLink ip(m_ipCandidates);
        return command(ip).succeeded();
    } catch (const IpLinkNotFound &error) {
        qCritical().noquote() << QStringLiteral("Error: Ip Link failed - error: ")
                + error.message();
        return false;
    }
}
