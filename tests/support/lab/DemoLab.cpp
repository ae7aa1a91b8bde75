/*
 * Brings up the lab's network, its peers and its provider, installs the client among them and runs
 * it as a child process for a given user. The constructor works in order and stops at the first
 * failure, so isUp() must hold before the accessors are used: they dereference parts that may not
 * have been made. install() has to succeed before startClient(), which otherwise returns null.
 * Files written by this process are given to the user when the lab is made, before each start of
 * the client and at the end.
 */
#include "DemoLab.h"
#include "TestTime.h"

#include "ConfigDirectory.h"
#include "base/InstalledFiles.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvoran::test {

namespace {

// The same login that the network lab gets as its account and that instructions() prints.
ProviderSettings demoAccount()
{
    ProviderSettings settings = ProviderSettings::testValues();
    settings.user = DemoLab::user();
    settings.password = DemoLab::password();
    return settings;
}

// The directories the client reads and writes as the user.
QStringList userDirectories()
{
    QStringList paths;
    for (const char *name :
        { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" }) {
        const QString path = QFile::decodeName(qgetenv(name));
        // An unset variable is left out, so a list shorter than four tells the constructor that
        // one is missing.
        if (!path.isEmpty())
            paths << path;
    }
    return paths;
}

} // namespace

DemoLab::DemoLab(uid_t uid, gid_t gid) : m_uid(uid), m_gid(gid)
{
    // Every service the program reads its XDG directories for: a lab without
    // them would write into root's.
    if (userDirectories().size() != 4) {
        m_failure = QStringLiteral("the XDG directories are not all set");
        return;
    }
    if (!makeRuntimeDirectory()) {
        m_failure = QStringLiteral("no private /run/user for the client");
        return;
    }
    m_network = std::make_unique<NetworkLab>(QList<NetworkLab::Account> { { user(), password() } });
    if (!m_network->isUp()) {
        m_failure = m_network->failure();
        return;
    }
    // Every wrapped kind a newcomer can choose, offered on the site before
    // the provider's bundle is made from its files.
    if (!m_network->addScrambledServers()) {
        m_failure = m_network->failure();
        return;
    }
    m_obfuscation = std::make_unique<ObfuscationPeers>(*m_network);
    if (!m_obfuscation->isUp()) {
        m_failure = m_obfuscation->failure();
        return;
    }
    m_provider = std::make_unique<ProviderLab>(*m_network, demoAccount());
    if (!m_provider->isUp()) {
        m_failure = m_provider->failure();
        return;
    }
    // More than the one site, as the provider lists, on the same servers:
    // the public address is then asked of that site's server that the
    // tunnel carries, never of the tunnel's own, which a host route keeps
    // outside the tunnel.
    if (!m_provider->addWireGuardSite("USA", "Austin")) {
        m_failure = m_provider->failure();
        return;
    }
    if (!prepareSettings())
        m_failure = QStringLiteral("the client's settings and directories cannot be prepared");
}

DemoLab::~DemoLab()
{
    // The client goes first, while the services it uses still stand.
    stopClient();
    QFile::remove(m_client);
    // In the reverse order of their making: the provider and the peers were built on *m_network,
    // which has to outlive them. After a constructor that stopped early some are null, and reset()
    // does nothing.
    m_provider.reset();
    m_obfuscation.reset();
    m_network.reset();
    // Whatever root wrote there (the lab, or the client while it was root)
    // goes back to the user: the demo's settings file above all.
    for (const QString &path : userDirectories())
        giveToUser(path);
    // Comes after the files are given back, as the user's runtime directory may lie in this mount.
    // Detaching also takes along the bus socket bound inside it.
    if (m_runtimeMounted)
        umount2("/run/user", MNT_DETACH);
}

bool DemoLab::isUp() const
{
    return m_failure.isEmpty();
}

QString DemoLab::failure() const
{
    return m_failure;
}

NetworkLab &DemoLab::network()
{
    return *m_network;
}

ObfuscationPeers &DemoLab::obfuscation()
{
    return *m_obfuscation;
}

ProviderLab &DemoLab::provider()
{
    return *m_provider;
}

bool DemoLab::prepareSettings()
{
    ProviderLab::aimServiceHosts();
    bool given = giveToUser(m_network->configDirectory().path());
    // giveToUser() stands before "&&", so one failure does not keep the remaining directories from
    // being handled.
    for (const QString &path : userDirectories())
        given = giveToUser(path) && given;
    return given;
}

// Covers /run/user with a tmpfs and makes the user's directory anew in it. The X authority file
// and the session bus socket are carried over if the environment points to them in the old
// directory, which can no longer be reached by path after the mount.
bool DemoLab::makeRuntimeDirectory()
{
    const QByteArray user = QByteArray::number(m_uid);
    const QByteArray own = "/run/user/" + user;
    // Taken before the tmpfs hides them.
    const QByteArray xAuthority = qgetenv("XAUTHORITY");
    QByteArray authority;
    // An authority file elsewhere is not hidden by the mount; m_xAuthority then stays empty and
    // the client inherits the variable as it is.
    if (xAuthority.startsWith(own + '/')) {
        QFile file(QFile::decodeName(xAuthority));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        authority = file.readAll();
    }
    const QByteArray bus = own + "/bus";
    const bool carryBus = qgetenv("DBUS_SESSION_BUS_ADDRESS") == "unix:path=" + bus;
    // A socket cannot be opened for reading or writing, but O_PATH gives a handle that still leads
    // to it once its path is hidden. If this fails, the lab goes on without the bus.
    const int busSocket = carryBus ? ::open(bus.constData(), O_PATH | O_CLOEXEC) : -1;

    QDir().mkpath("/run/user");
    m_runtimeMounted = mount("kelvoran-demo", "/run/user", "tmpfs", 0, "mode=0755") == 0;
    bool made = m_runtimeMounted && mkdir(own.constData(), 0700) == 0
        && chown(own.constData(), m_uid, m_gid) == 0;
    if (made && busSocket >= 0) {
        // The descriptor's link in /proc serves as the source of the bind mount: descriptor 7
        // gives "/proc/self/fd/7". A bind mount needs an existing target, hence the empty file
        // made first.
        const QByteArray source = "/proc/self/fd/" + QByteArray::number(busSocket);
        const int target = ::open(bus.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        made = target >= 0 && ::close(target) == 0
            && mount(source.constData(), bus.constData(), nullptr, MS_BIND, nullptr) == 0;
    }
    if (busSocket >= 0)
        ::close(busSocket);
    if (made && !authority.isNull()) {
        // startClient() passes this path on as XAUTHORITY. The copy is made by this process, so it
        // must be given to the user before the client can read it with the user's rights.
        m_xAuthority = QFile::decodeName(own + "/Xauthority");
        QFile copy(m_xAuthority);
        made = copy.open(QIODevice::WriteOnly) && copy.write(authority) == authority.size()
            && copy.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
            && chown(QFile::encodeName(m_xAuthority).constData(), m_uid, m_gid) == 0;
    }
    return made;
}

// Owner only: the modes stay as made (the runtime directory 0700).
bool DemoLab::giveToUser(const QString &path) const
{
    const auto give = [this](const QString &entry) {
        // lchown changes a link itself; chown would follow it and give away a file that may lie
        // outside the directory.
        return lchown(QFile::encodeName(entry).constData(), m_uid, m_gid) == 0;
    };
    // An entry that fails makes the result false, but the walk goes on to the others. Links to
    // directories are not entered.
    bool given = give(path);
    QDirIterator it(
        path, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        given = give(it.next()) && given;
    return given;
}

// Takes the client and the files it requires from the client's own directory to the lab's
// application directory.
bool DemoLab::install(const QString &client)
{
    const QDir from = QFileInfo(client).dir();
    const QDir to(m_network->applicationDirectory().path());
    QStringList names { QFileInfo(client).fileName() };
    for (const char *name : InstalledFiles::required)
        names << QLatin1String(name);
    for (const QString &name : names) {
        const QFileInfo source(from.filePath(name));
        const QString target = to.filePath(name);
        // Neither QFile::copy nor QFile::link overwrites, so without this a second install would
        // fail on the files of the first.
        QFile::remove(target);
        // The chmod belongs to the copy alone. A link is made again with the absolute path of its
        // target, so it still leads to the file in the source's place.
        const bool copied = source.isSymLink() ? QFile::link(source.symLinkTarget(), target)
                                               : QFile::copy(source.filePath(), target)
                && chmod(QFile::encodeName(target).constData(), source.isExecutable() ? 0755 : 0644)
                    == 0;
        if (!copied) {
            qWarning() << "demo lab: cannot install" << source.filePath();
            return false;
        }
    }
    // Set only after the last file is in place: startClient() takes an empty m_client to mean that
    // nothing is installed.
    m_client = to.filePath(QFileInfo(client).fileName());
    return true;
}

namespace {

// The client's start, with the signals the session blocks blocked.
class ClientStart : public QProcess {
public:
    explicit ClientStart(const QList<int> &blocked)
    {
        sigemptyset(&m_blocked);
        for (const int signalNumber : blocked)
            sigaddset(&m_blocked, signalNumber);
    }

protected:
    // Runs in the child between fork and exec. A signal mask survives exec, so it passes through
    // prlimit and setsid to the client, while this process keeps its own.
    void setupChildProcess() override { sigprocmask(SIG_BLOCK, &m_blocked, nullptr); }

private:
    sigset_t m_blocked;
};

} // namespace

QSharedPointer<QProcess> DemoLab::startClient(
    const QStringList &arguments, QProcess::ProcessChannelMode channels, const Session &session)
{
    // Settings this process wrote since the lab was made belong to the user too.
    for (const QString &path : userDirectories())
        giveToUser(path);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The start is presented as one made through sudo by the user; a PKEXEC_UID inherited from
    // this process would name a caller of its own beside that.
    environment.remove(QStringLiteral("PKEXEC_UID"));
    environment.insert(QStringLiteral("SUDO_UID"), QString::number(m_uid));
    environment.insert(QStringLiteral("SUDO_GID"), QString::number(m_gid));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (!m_xAuthority.isEmpty())
        environment.insert(QStringLiteral("XAUTHORITY"), m_xAuthority);
    if (!session.display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), session.display);
    // The leak check cannot inspect a process that changed its ids.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    // Lets go of the previous client without stopClient(). QProcess kills its child when
    // destroyed, so the old client ends here unless a caller still holds the pointer.
    m_process.reset();
    if (m_client.isEmpty())
        return m_process;
    m_process = QSharedPointer<ClientStart>::create(session.blockedSignals);
    m_process->setProcessEnvironment(environment);
    m_process->setProcessChannelMode(channels);
    // setsid and prlimit exec in place: the process id is the client's.
    QStringList setsid { m_client };
    if (!session.terminal.isEmpty()) {
        // "--ctty" makes standard input the controlling terminal of the new session, so the
        // terminal has to be the client's input. The option must stand ahead of the client's path,
        // or the client would receive it.
        m_process->setStandardInputFile(session.terminal);
        setsid.prepend(QStringLiteral("--ctty"));
    }
    // With both limits and a terminal the command reads: prlimit, the limits, setsid, --ctty, the
    // client, its arguments.
    if (session.limits.isEmpty())
        m_process->start(QStringLiteral("setsid"), setsid + arguments);
    else
        m_process->start(QStringLiteral("prlimit"),
            session.limits + QStringList { QStringLiteral("setsid") } + setsid + arguments);
    // This shows only that setsid or prlimit started; a client that cannot be executed shows up as
    // an early exit of the process returned.
    if (!m_process->waitForStarted(kelvoran::test::scaled(10000)))
        m_process.reset();
    return m_process;
}

void DemoLab::stopClient(int milliseconds)
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_process->processId()), SIGTERM);
    // The client gets this long to end by itself after SIGTERM before it is killed. m_process is
    // kept, so its exit status and output can still be read.
    if (!m_process->waitForFinished(kelvoran::test::scaled(milliseconds))) {
        m_process->kill();
        m_process->waitForFinished(kelvoran::test::scaled(5000));
    }
}

QString DemoLab::instructions()
{
    QStringList scrambled;
    for (const NetworkLab::ScrambledServer &server : NetworkLab::scrambledServers())
        scrambled << server.protocol.toUpper() + ' ' + QString::number(server.port);
    // The first arg() fills %1 to %3 in one pass, and each later one takes the lowest number left:
    // %4, %5, then %6. The calls must therefore follow the numbers, not the places in the text,
    // where %3 comes last.
    return QStringLiteral(
        "The Kelvoran demo lab is up: the client, its VPN servers and the provider's services\n"
        "run in private network namespaces; nothing reaches this machine's network.\n"
        "\n"
        "  1. Log in with user \"%1\" and password \"%2\".\n"
        "  2. Click Connect in the middle of the window: WireGuard. The site is USA, Dallas.\n"
        "     Every other kind is among the connect screen's options:\n"
        "       - OpenVPN over UDP (port %4) or TCP (port %5),\n"
        "       - OpenVPN through the WebSocket tunnel (on either of those ports),\n"
        "       - OpenVPN over TCP with stunnel, or with ShadowSocks,\n"
        "       - OpenVPN to a scrambled site (%6),\n"
        "       - OpenConnect.\n"
        "  3. Connected, the lab's target %3 answers through the tunnel.\n"
        "\n"
        "Quit the client, or press Ctrl-C here, to end the lab.\n")
        .arg(user(), password(), NetworkLab::target())
        .arg(NetworkLab::udpPort())
        .arg(NetworkLab::tcpPort())
        .arg(scrambled.join(", "));
}

} // namespace kelvoran::test
