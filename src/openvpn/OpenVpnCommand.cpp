/*
 * Collects the options for an OpenVPN run and launches the program with them. prepare() comes
 * first, since it resets the proxy options and sets the program path; cipher, proxy and remote
 * options are then added through the setters. start() has arguments() turn the collected state
 * into a list at that moment, so a change made later counts from the next start.
 * configuredRemote() and giveRemote() let the remote be settled before the launch, in place of a
 * query during the run.
 */
#include "openvpn/OpenVpnCommand.h"

#include "base/InstalledFiles.h"
#include "checkTrustedPath.h"
#include "os/OsAbstraction.h"
#include "os/linux/RootSwitch.h"
#include "rewriteArguments.h"
#include "serverlist/BackendOpenVpnConfigCipher.h"
#include "serverlist/Remote.h"
#include "settings/BackendSettings.h"
#include "settings/MtuPreference.h"

#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>

namespace {

const char simulatorVariable[] = "WITH_OPENVPN_SIMULATOR";

} // namespace

OpenVpnCommand::OpenVpnCommand(OsAbstraction *os, const QFileInfo &configFile, int managementPort)
    : m_os(os), m_configFile(configFile), m_managementPort(managementPort)
{
}

void OpenVpnCommand::prepare(BackendSettings &settings, const QString &applicationDirectory)
{
    // Dropped first, so that preparing again with the custom proxy switched off leaves no old
    // proxy behind. A proxy set by a handler must therefore be set after this call.
    m_proxyOptions.clear();
    if (settings.proxySettings() == ProxySettings::CUSTOM) {
        if (settings.proxyCustomProtocol() == BackendSettings::SOCKS5)
            setSocksProxy(settings.proxyCustomAddress(), settings.proxyCustomPort());
        else
            setHttpProxy(settings.proxyCustomAddress(), settings.proxyCustomPort());
    }

    const int tlsMinimumVersion = settings.tlsMinimumVersion();
    // A value that is neither tls10 nor tls12 ends up as 1.3, the strictest choice.
    const QString tlsVersion = tlsMinimumVersion == BackendSettings::tls10 ? QStringLiteral("1.0")
        : tlsMinimumVersion == BackendSettings::tls12                      ? QStringLiteral("1.2")
                                                                           : QStringLiteral("1.3");
    m_tlsOptions = QStringList { QStringLiteral("--tls-version-min"), tlsVersion };
    qDebug() << "tlsMinimumVersion" << tlsMinimumVersion << m_tlsOptions;

    m_program = applicationDirectory + '/' + QLatin1String(InstalledFiles::openVpnLauncher);
    // The pointer is kept and read again in arguments(), so the preference must outlive the last
    // start.
    m_mtuPreference = settings.mtuPreference();
    m_preventIpv6Leak = settings.preventIpv6Leak();
    m_simulator = simulatorRequested();
}

bool OpenVpnCommand::isIpv6ProtectionRequired() const
{
    // The system is asked at each call, so the answer can change during a run when IPv6 is
    // switched on or off.
    return m_preventIpv6Leak && m_os->isIPv6Enabled();
}

void OpenVpnCommand::start(QProcess &process)
{
    // The simulator gets the management port as its sole argument and runs with the user's own
    // ids; none of the collected options reach it.
    if (m_simulator) {
        qDebug() << "Starting simulator";
        process.start(QStringLiteral("../OpenVpnSimulator/OpenVpnSimulator"),
            { QString::number(m_managementPort) }, QIODevice::ReadWrite);
        return;
    }
    const QStringList argumentList = arguments();
    qDebug() << "Starting " << m_program << " with arguments " << argumentList;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An inherited variable would make the launcher drop the scramble options although no relay
    // runs, so it is removed before this run's own flag decides.
    environment.remove(QLatin1String(scrambleRelayedVariable));
    if (m_scrambleRelayed)
        environment.insert(QLatin1String(scrambleRelayedVariable), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    // Nothing but the start happens while the ids are raised.
    raiseEffectiveIds();
    // On Unix, QProcess forks inside start(), so the child already has the raised ids when they
    // are lowered here again. Arguments and environment are built beforehand to keep that work out
    // of the raised section.
    process.start(m_program, argumentList, QIODevice::ReadWrite);
    lowerEffectiveIds();
}

bool OpenVpnCommand::simulatorRequested()
{
    const QString value = QString::fromLocal8Bit(qgetenv(simulatorVariable)).toLower();
    // Case does not matter, as the value was lowered: "TRUE" counts, while "1" or "yes" does not.
    if (value != QLatin1String("true"))
        return false;
#ifdef KELVORAN_OPENVPN_SIMULATOR
    return true;
#else
    // A program found by a relative path must never be what the client starts.
    qWarning() << simulatorVariable << "is ignored: this build has no simulator support";
    return false;
#endif
}

// To be asked after prepare(), which sets the path, and before start(), which does not repeat the
// check. The simulator is exempt because it is started without raised ids.
QString OpenVpnCommand::untrustedProgramReason() const
{
    if (m_simulator)
        return QString();
    const MaybeRefusal refusal = checkTrustedPath(QFile::encodeName(m_program).toStdString());
    return refusal ? QString::fromStdString(refusal->message) : QString();
}

void OpenVpnCommand::setCipherOptions(const BackendOpenVpnConfigCipher &cipher)
{
    // Assigning a new list discards the options of an earlier cipher. With --ncp-disable OpenVPN
    // does not negotiate a cipher, so the one named here stands.
    m_cipherOptions = QStringList { QStringLiteral("--ncp-disable"), QStringLiteral("--cipher"),
        cipher.cipher() };
    if (!cipher.authRaw().isEmpty())
        m_cipherOptions << QStringLiteral("--auth") << cipher.authRaw();
    if (!cipher.tlsCrypt().isEmpty())
        m_cipherOptions << QStringLiteral("--tls-crypt") << cipher.tlsCrypt();
    // The trailing 1 is the key direction, which has to be the opposite of the server's; by
    // convention the client takes 1 and the server 0.
    if (!cipher.tlsKey().isEmpty())
        m_cipherOptions << QStringLiteral("--tls-auth") << cipher.tlsKey() << QStringLiteral("1");
    if (cipher.hasScrambleMethod())
        m_cipherOptions << QStringLiteral("--scramble") << cipher.scrambleMethod()
                        << cipher.scrambleMask();
}

bool OpenVpnCommand::mayGiveRemoteAtStart() const
{
    // Without the query nobody is there to answer; an answer meant to follow the hold would come
    // too early; and the simulator takes no remote on its command line.
    return m_remoteQuery && !m_remoteAfterHold && !m_simulator;
}

std::unique_ptr<Remote> OpenVpnCommand::configuredRemote() const
{
    QFile file(m_configFile.absoluteFilePath());
    // An unreadable file gives the same null as a file without a remote, so the caller cannot tell
    // the two apart.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return nullptr;
    QStringList remote;
    // OpenVPN's own defaults, for a configuration that names neither port nor protocol.
    QString port = QStringLiteral("1194");
    QString protocol = QStringLiteral("udp");
    while (!file.atEnd()) {
        QStringList words = QString::fromUtf8(file.readLine())
                                .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        QString directive = words.takeFirst();
        if (directive.startsWith(QLatin1String("--")))
            directive.remove(0, 2);
        // The first remote wins, and later ones match no branch. For port and proto the last line
        // wins, wherever it stands relative to the remote.
        if (directive == QLatin1String("remote") && remote.isEmpty() && !words.isEmpty())
            remote = words;
        else if ((directive == QLatin1String("port") || directive == QLatin1String("rport"))
            && !words.isEmpty())
            port = words.first();
        else if (directive == QLatin1String("proto") && !words.isEmpty())
            protocol = words.first();
    }
    if (remote.isEmpty())
        return nullptr;
    // A remote line's own port and protocol come before the file's.
    if (remote.size() > 1)
        port = remote.at(1);
    // With "proto udp" in the file, "remote host 443 tcp" gives port 443 and "tcp-client", while
    // "remote host" alone keeps the file's port and udp.
    if (remote.size() > 2)
        protocol = remote.at(2);
    // The prefix test also takes in forms such as "tcp4" and "tcp-client"; everything else counts
    // as udp. A port that is not a number becomes 0.
    return std::make_unique<Remote>(remote.first(), port.toInt(),
        protocol.startsWith(QLatin1String("tcp")) ? QStringLiteral("tcp-client")
                                                  : QStringLiteral("udp"));
}

// While set, this remote displaces those from setRemote() and keeps --management-query-remote off
// the command line, until askForRemote() clears it.
void OpenVpnCommand::giveRemote(const Remote &remote)
{
    m_givenRemote = QStringList { QStringLiteral("--remote"), remote.host(),
        QString::number(remote.port()), remote.protocol() };
}

void OpenVpnCommand::setRemote(const QHostAddress &address)
{
    // Appended, not replaced: each call adds a further --remote. Port and protocol are left out
    // and come from the configuration.
    m_remoteOptions << QStringLiteral("--remote") << address.toString();
}

void OpenVpnCommand::setHttpProxy(const QString &host, const QString &port)
{
    // HTTP and SOCKS options share one list, so the proxy set last replaces the other kind too.
    m_proxyOptions = QStringList { QStringLiteral("--http-proxy"), host, port };
}

void OpenVpnCommand::setSocksProxy(const QString &host, const QString &port)
{
    m_proxyOptions = QStringList { QStringLiteral("--socks-proxy"), host, port };
}

QStringList OpenVpnCommand::arguments() const
{
    // OpenVPN reads the site where --config stands. Of an option given twice
    // it keeps the last, so the client's own come after the site; but of the
    // pull filters it applies the first that matches, so the client's come
    // before it.
    const bool customMtu
        = m_mtuPreference && !m_mtuPreference->isDefault() && m_mtuPreference->value() > 0;
    QStringList result;
    // Servers push their own tun-mtu, which would override the user's choice.
    if (customMtu)
        result << QStringLiteral("--pull-filter") << QStringLiteral("ignore")
               << QStringLiteral("tun-mtu");
    // --cd stands before --config because the configuration is named by its bare file name, and
    // relative key or certificate paths in it are resolved from the same directory.
    result << QStringList { QStringLiteral("--cd"), m_configFile.absolutePath(),
        QStringLiteral("--config"), m_configFile.fileName(), QStringLiteral("--management"),
        QStringLiteral("127.0.0.1"), QString::number(m_managementPort),
        QStringLiteral("--management-client"), QStringLiteral("--management-hold"),
        QStringLiteral("--management-query-passwords"), QStringLiteral("--auth-retry"),
        QStringLiteral("interact"), QStringLiteral("--script-security"), QStringLiteral("1") };
    // A remote given on the command line replaces the configuration's.
    if (m_remoteQuery && m_givenRemote.isEmpty())
        result << QStringLiteral("--management-query-remote");
    if (m_upDown)
        result << QStringLiteral("--management-up-down");
    result << QStringLiteral("--route-noexec");
    if (m_persistTun)
        result << QStringLiteral("--persist-tun");
    // Appends the platform's own arguments to the list in place.
    m_os->addIpRouteArguments(result);
    result << m_proxyOptions << m_cipherOptions
           << (m_givenRemote.isEmpty() ? m_remoteOptions : m_givenRemote) << m_tlsOptions;
    // A preference of 1400 puts "--pull-filter ignore tun-mtu" at the front and "--tun-mtu 1400"
    // here. Both hang on the same flag: without the filter a pushed value would win over this one.
    if (customMtu)
        result << QStringLiteral("--tun-mtu") << QString::number(m_mtuPreference->value());
    return result;
}
