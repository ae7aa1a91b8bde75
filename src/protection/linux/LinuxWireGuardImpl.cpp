#include "protection/linux/LinuxWireGuardImpl.h"

#include "base/isValidLinkName.h"
#include "os/ProgramStarts.h"
#include "os/linux/CommandRunner.h"
#include "os/linux/IpArguments.h"
#include "os/linux/IpLink.h"
#include "protection/linux/LinuxWireGuardNotFound.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <optional>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far above any configuration or key file; a device or a FIFO is no file.
constexpr qint64 maximumFileSize = 1024 * 1024;
const QString standardInput = QStringLiteral("/dev/stdin");

// The whole regular file, read with this process's ids.
std::optional<QByteArray> readRegularFile(const QString &path)
{
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat status { };
    std::optional<QByteArray> content;
    QFile file;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= maximumFileSize
        && file.open(fd, QIODevice::ReadOnly)) {
        const QByteArray bytes = file.read(maximumFileSize + 1);
        if (bytes.size() <= maximumFileSize && file.error() == QFileDevice::NoError)
            content = bytes;
    }
    file.close();
    ::close(fd);
    return content;
}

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
    return runWgOnFile(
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
        const IpOutcome outcome = ip.deleteWireGuardLink(interface);
        // A link left behind keeps routes and name servers of the tunnel.
        if (!outcome.succeeded())
            qWarning().noquote() << "WireGuard: the link "
                    + interface + " could not be deleted: " + outcome.error();
        return outcome;
    });
}

bool LinuxWireGuardImpl::setPrivateKey(const QString &interface, const QString &privateKeyPath)
{
    if (!isValidInterface(interface))
        return false;
    return runWgOnFile({ QStringLiteral("set"), interface, QStringLiteral("private-key") },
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
    if (!presharedKey.isEmpty())
        arguments << QStringLiteral("preshared-key") << standardInput;
    arguments << QStringLiteral("allowed-ips") << allowed.join(QLatin1Char(','))
              << QStringLiteral("endpoint")
              << endpoint.toString() + QLatin1Char(':') + QString::number(port)
              << QStringLiteral("persistent-keepalive") << QString::number(persistentKeepalive);
    if (presharedKey.isEmpty())
        return runWg(arguments);
    CommandRunner runner(m_wgPath, commandTimeoutMs, commandTimeoutMs);
    runner.runWithSecrets(arguments, presharedKey.toLocal8Bit());
    return runner.succeeded();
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
    // A Curve25519 private key, clamped as the tool clamps it, made here: a
    // program started for 32 random bytes would cost more than the rest.
    if (sodium_init() < 0)
        return QString();
    unsigned char key[crypto_scalarmult_curve25519_SCALARBYTES];
    randombytes_buf(key, sizeof key);
    key[0] &= 248;
    key[31] = (key[31] & 127) | 64;
    const QByteArray encoded
        = QByteArray::fromRawData(reinterpret_cast<const char *>(key), sizeof key).toBase64();
    sodium_memzero(key, sizeof key);
    return QString::fromLatin1(encoded) + QLatin1Char('\n');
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
// opens a path chosen outside: it reads what this process's ids could read
// from the file, on its standard input. Neither that nor its output reaches
// the log, since the file holds a private key.
bool LinuxWireGuardImpl::runWgOnFile(
    QStringList arguments, const QString &path, const QString &description)
{
    if (!QFileInfo::exists(path)) {
        qWarning().noquote() << QStringLiteral("No %1 found at %2").arg(description, path);
        return false;
    }
    const std::optional<QByteArray> content = readRegularFile(path);
    if (!content) {
        qWarning().noquote() << QStringLiteral("Cannot read the %1 at %2").arg(description, path);
        return false;
    }
    arguments << standardInput;
    CommandRunner runner(m_wgPath, commandTimeoutMs, commandTimeoutMs);
    runner.runWithSecrets(arguments, *content);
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
