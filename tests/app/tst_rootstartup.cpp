#include "NamespaceSandbox.h"
#include "PeerNamespace.h"
#include "TestMain.h"
#include "TestUser.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using kelvoran::test::NamespaceSandbox;
using kelvoran::test::PeerNamespace;
using kelvoran::test::TemporaryHome;
using kelvoran::test::TestUser;

namespace {

const char extraGroup[] = "kelvoran-extra";

// "Uid", "Gid" and "Groups" of /proc/<pid>/status, fields joined by one blank
// and the groups sorted.
QMap<QString, QString> identityOf(const QString &statusText)
{
    QMap<QString, QString> identity;
    for (const QString &line : statusText.split('\n')) {
        const QString name = line.section(':', 0, 0);
        if (name != "Uid" && name != "Gid" && name != "Groups")
            continue;
        QStringList fields = line.section(':', 1).simplified().split(' ', Qt::SkipEmptyParts);
        if (name == "Groups")
            std::sort(fields.begin(), fields.end(),
                [](const QString &a, const QString &b) { return a.toUInt() < b.toUInt(); });
        identity.insert(name, fields.join(' '));
    }
    return identity;
}

QString expand(QString text)
{
    const group *extra = getgrnam(extraGroup);
    return text.replace("{uid}", QString::number(TestUser::uid()))
        .replace("{gid}", QString::number(TestUser::gid()))
        .replace("{extra}", QString::number(extra ? extra->gr_gid : 0));
}

QProcessEnvironment environmentWith(const QStringList &variables)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "SUDO_UID", "SUDO_GID", "PKEXEC_UID" })
        environment.remove(name);
    // The sanitizer's leak check cannot inspect a process that changed its ids.
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    for (const QString &variable : variables)
        environment.insert(variable.section('=', 0, 0), expand(variable.section('=', 1)));
    return environment;
}

struct Run {
    int exitCode = -1;
    QString standardOutput;
    QString standardError;
};

// Starts the program as sudo and pkexec do: as root, with root's group 0 among
// the supplementary groups; or, with asUser, as the user starts it directly.
void start(QProcess &process, const QStringList &arguments, const QStringList &variables,
    bool asUser = false)
{
    process.setProcessEnvironment(environmentWith(variables));
    const QStringList identity = asUser
        ? QStringList { "--reuid=" + QString::number(TestUser::uid()),
              "--regid=" + QString::number(TestUser::gid()), "--init-groups" }
        : QStringList { "--groups=0" };
    process.start("setpriv", identity + QStringList { "--", KELVORAN_BINARY } + arguments);
}

Run runKelvoran(const QStringList &arguments, const QStringList &variables, bool asUser = false)
{
    QProcess process;
    start(process, arguments, variables, asUser);
    Run run;
    if (!process.waitForFinished(kelvoran::test::scaled(30000))
        || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
    run.standardError = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// A configuration directory that belongs to the test user, with the
// program's settings directory in it; the settings file's path, empty when
// the user could not be given the directories.
QString userConfigDirectory(const QTemporaryDir &config)
{
    const QString settingsDirectory = config.path() + "/DravimondLLC";
    if (!QDir().mkpath(settingsDirectory))
        return {};
    for (const QString &path : { config.path(), settingsDirectory }) {
        if (chown(QFile::encodeName(path).constData(), TestUser::uid(), TestUser::gid()) != 0)
            return {};
    }
    return settingsDirectory + "/Kelvoran.conf";
}

// Gives the test a /tmp of its own, so that nothing is left on the
// machine's. A build tree under the machine's /tmp (a checkout there) stays
// where it lies: the directory of /tmp that holds it is bound back in place,
// or the program the test starts would be hidden. Empty, or what failed.
QString mountPrivateTemporary()
{
    const QString program = QFileInfo(KELVORAN_BINARY).absoluteFilePath();
    const QString kept = program.startsWith("/tmp/") ? "/tmp/" + program.section('/', 2, 2) : "";
    const int keptDirectory = kept.isEmpty()
        ? -1
        : ::open(QFile::encodeName(kept).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (!kept.isEmpty() && keptDirectory < 0)
        return "opening " + kept;
    const auto closeKept = qScopeGuard([keptDirectory] {
        if (keptDirectory >= 0)
            ::close(keptDirectory);
    });
    if (::mount("kelvoran-test", "/tmp", "tmpfs", 0, "mode=1777") != 0)
        return "mounting a tmpfs over /tmp";
    if (kept.isEmpty())
        return {};
    const QByteArray source = "/proc/self/fd/" + QByteArray::number(keptDirectory);
    if (::mkdir(QFile::encodeName(kept).constData(), 0755) != 0
        || ::mount(source.constData(), QFile::encodeName(kept).constData(), nullptr,
               MS_BIND | MS_REC, nullptr)
            != 0)
        return "binding " + kept + " back into the private /tmp";
    return {};
}

// The environment a running process started with, as "NAME=value" lines.
QStringList environmentOf(const QByteArray &pid)
{
    QStringList variables;
    for (const QByteArray &entry : TemporaryHome::readFile("/proc/" + pid + "/environ").split('\0'))
        variables.append(QString::fromLocal8Bit(entry));
    return variables;
}

// The identity the program logs from /proc/self/status after the drop.
QMap<QString, QString> loggedIdentity(const QString &standardError)
{
    QString status;
    const QString prefix = "Process identity: ";
    for (const QString &line : standardError.split('\n')) {
        // After the log line pattern's time and level.
        const int at = line.indexOf(prefix);
        if (at >= 0)
            status += line.mid(at + prefix.size()) + '\n';
    }
    return identityOf(status);
}

} // namespace

// The program started as root the ways sudo and pkexec start it, for real, with
// a user that exists only in the sandbox.
class RootStartupTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        if (!getgrnam(extraGroup)) {
            QCOMPARE(NamespaceSandbox::run("groupadd", { extraGroup }), 0);
            QCOMPARE(
                NamespaceSandbox::run("usermod", { "-a", "-G", extraGroup, TestUser::name() }), 0);
        }
    }

    void privilegeDrop_data()
    {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<bool>("asUser");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("gid");
        QTest::addColumn<QString>("groups");
        QTest::addColumn<QStringList>("logLines");

        const QStringList toUser { "setting gid to  {gid}", "setting uid to  {uid}",
            "Setting USER, USERNAME and LOGNAME to  \"kelvoran-test\"",
            "Setting HOME to  \"/nonexistent\"" };
        const QStringList staysRoot { "GID no changed", "UID no changed",
            "Setting USER, USERNAME and LOGNAME to  \"root\"", "Setting HOME to  \"/root\"" };
        const QString user = "{uid} {uid} 0 {uid}";
        const QString userGroup = "{gid} {gid} 0 {gid}";
        const QString userGroups = "{gid} {extra}";
        const QString root = "0 0 0 0";

        QTest::newRow("sudo") << QStringList { "SUDO_UID={uid}", "SUDO_GID={gid}", "USER=root" }
                              << false << user << userGroup << userGroups << toUser;
        QTest::newRow("pkexec takes the group of the password entry")
            << QStringList { "PKEXEC_UID={uid}" } << false << user << userGroup << userGroups
            << toUser;
        QTest::newRow("SUDO_UID not a number falls back to PKEXEC_UID")
            << QStringList { "SUDO_UID=abc", "SUDO_GID={gid}", "PKEXEC_UID={uid}" } << false << user
            << userGroup << userGroups << toUser;
        QTest::newRow("nothing set") << QStringList() << false << root << root << "0" << staysRoot;
        QTest::newRow("SUDO_UID 0 wins over PKEXEC_UID")
            << QStringList { "SUDO_UID=0", "PKEXEC_UID={uid}" } << false << root << root << "0"
            << staysRoot;
        QTest::newRow("started by the user: nothing changes")
            << QStringList() << true << "{uid} {uid} {uid} {uid}"
            << "{gid} {gid} {gid} {gid}" << userGroups << toUser;
    }

    void privilegeDrop()
    {
        QFETCH(QStringList, variables);
        QFETCH(bool, asUser);
        QFETCH(QString, uid);
        QFETCH(QString, gid);
        QFETCH(QString, groups);
        QFETCH(QStringList, logLines);

        // The start's own lines reach standard error only with the log sent there.
        QTemporaryDir config;
        const QString file = userConfigDirectory(config);
        QVERIFY(!file.isEmpty());
        QSettings(file, QSettings::IniFormat).setValue("preferences/logHandlerOption", "StdErr");
        const Run run = runKelvoran({ "--library-test" },
            variables + QStringList { "XDG_CONFIG_HOME=" + config.path() }, asUser);
        QCOMPARE(run.exitCode, 0);
        for (const QString &line : logLines)
            QVERIFY2(run.standardError.contains(expand(line)), qPrintable(run.standardError));

        const QMap<QString, QString> identity = loggedIdentity(run.standardError);
        QCOMPARE(identity.value("Uid"), expand(uid));
        QCOMPARE(identity.value("Gid"), expand(gid));
        QCOMPARE(identity.value("Groups"), expand(groups));
    }

    // The repair the settings utility is for: a settings file that a run as
    // root left owned by root, in the user's own directory.
    void settingsRepairAsTheUser()
    {
        QTemporaryDir config;
        const QString file = userConfigDirectory(config);
        QVERIFY(!file.isEmpty());
        {
            QSettings settings(file, QSettings::IniFormat);
            settings.setValue("preferences/pixel-ratio-toggle", true);
        }
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);

        const QStringList asUser { "SUDO_UID={uid}", "SUDO_GID={gid}",
            "XDG_CONFIG_HOME=" + config.path() };
        const Run refused = runKelvoran({ "--settings", "reset" }, asUser);
        QCOMPARE(refused.exitCode, 1);
        // Why, and what to do, whether or not a log is written.
        QCOMPARE(refused.standardError,
            "kelvoran: the settings file " + file
                + " is not writable, so nothing was reset; try --settings rewrite first\n");
        QVERIFY(
            QSettings(file, QSettings::IniFormat).value("preferences/pixel-ratio-toggle").toBool());

        QCOMPARE(runKelvoran({ "--settings", "rewrite" }, asUser).exitCode, 0);
        struct stat status;
        QCOMPARE(stat(QFile::encodeName(file).constData(), &status), 0);
        QCOMPARE(status.st_uid, TestUser::uid());

        QCOMPARE(runKelvoran({ "--settings", "reset" }, asUser).exitCode, 0);
        QVERIFY(!QSettings(file, QSettings::IniFormat).contains("preferences/pixel-ratio-toggle"));
    }

    void pingAsTheUser()
    {
        PeerNamespace peer("pingpeer", "198.51.100.11/24", "198.51.100.12/24");
        QVERIFY(peer.isUp());
        const QStringList asUser { "SUDO_UID={uid}", "SUDO_GID={gid}" };

        const Run answered = runKelvoran({ "--ping", peer.peerAddress() }, asUser);
        QCOMPARE(answered.exitCode, 0);
        bool isNumber = false;
        const int latency = answered.standardOutput.trimmed().toInt(&isNumber);
        QVERIFY2(isNumber && latency >= 0 && latency < 100, qPrintable(answered.standardOutput));

        // Nobody answers for this address: the program waits out its five
        // seconds. Meanwhile its ping shows what every child started as the
        // user gets: the user's ids, groups and environment, nothing of root's.
        QTemporaryDir config;
        const QString file = userConfigDirectory(config);
        QVERIFY(!file.isEmpty());
        {
            QSettings settings(file, QSettings::IniFormat);
            settings.setValue("preferences/pixel-ratio-toggle", true);
        }
        QProcess silent;
        start(silent, { "--ping", "198.51.100.13" },
            asUser + QStringList { "USER=root", "HOME=/root", "XDG_CONFIG_HOME=" + config.path() });
        QVERIFY(silent.waitForStarted(kelvoran::test::scaled(30000)));
        // setpriv becomes the program: the same process id.
        const QString children
            = QStringLiteral("/proc/%1/task/%1/children").arg(silent.processId());
        QTRY_VERIFY(!TemporaryHome::readFile(children).trimmed().isEmpty());
        const QByteArray child = TemporaryHome::readFile(children).trimmed().split(' ').first();
        // Until its exec the forked child still holds the parent's saved root
        // id; what ping runs with shows only once the child has become ping.
        // The exec names the new image before it gives it its credentials
        // and environment, which reads empty until then.
        QTRY_VERIFY(
            TemporaryHome::readFile("/proc/" + child + "/comm").trimmed() == QByteArray("ping")
            && !TemporaryHome::readFile("/proc/" + child + "/environ").isEmpty());
        const QMap<QString, QString> identity = identityOf(
            QString::fromLatin1(TemporaryHome::readFile("/proc/" + child + "/status")));
        QCOMPARE(identity.value("Uid"), expand("{uid} {uid} {uid} {uid}"));
        QCOMPARE(identity.value("Gid"), expand("{gid} {gid} {gid} {gid}"));
        QCOMPARE(identity.value("Groups"), expand("{gid} {extra}"));
        const QStringList environment = environmentOf(child);
        const QStringList expected { "USER=kelvoran-test", "USERNAME=kelvoran-test",
            "LOGNAME=kelvoran-test", "HOME=/nonexistent", "QT_SCALE_FACTOR=2",
            "QT_BEARER_POLL_TIMEOUT=2000000000" };
        for (const QString &variable : expected)
            QVERIFY2(environment.contains(variable), qPrintable(variable));

        QVERIFY(silent.waitForFinished(kelvoran::test::scaled(15000)));
        QCOMPARE(silent.exitCode(), 1);
        QVERIFY(silent.readAllStandardOutput().isEmpty());
        QVERIFY(silent.readAllStandardError().contains("No answer from \"198.51.100.13\"."));
    }

    // The clean-up needs root: a user who cannot become root learns so in one
    // line, whatever the log.
    void cleanUpByAUserWhoIsNotRoot()
    {
        QTemporaryDir config;
        userConfigDirectory(config);
        const Run run = runKelvoran({ "--cleanup" }, { "XDG_CONFIG_HOME=" + config.path() }, true);
        QCOMPARE(run.standardError,
            "kelvoran: --cleanup must be run as root (through sudo or pkexec); nothing was "
            "cleaned up\n");
        QCOMPARE(run.exitCode, 1);
    }

    void startWhileAnotherUsersClientRuns_data()
    {
        QTest::addColumn<QString>("squat");
        QTest::newRow("nothing in the way") << "";
        // What another user can leave in /tmp: the fixed name earlier
        // versions used, and, after a restart emptied /tmp, the name the
        // user's record still holds, should that user have learnt it.
        QTest::newRow("fixed name made first by another user") << "Kelvoran-{uid}";
        QTest::newRow("recorded name made first by another user") << "Kelvoran-Ab12Cd";
    }

    // While another user's client holds the machine lock, a start of the
    // default run mode says so and goes no further: that client's kill
    // switch (here its black-hole routes) is not taken for a leftover. The
    // start gets there, past its private directory and its single-instance
    // socket, whatever another user made in /tmp first.
    void startWhileAnotherUsersClientRuns()
    {
        QFETCH(QString, squat);
        const QString privateTemporary = mountPrivateTemporary();
        const auto unmountTemporary = qScopeGuard([] { ::umount2("/tmp", MNT_DETACH); });
        QVERIFY2(privateTemporary.isEmpty(), qPrintable(privateTemporary));
        const int lock = ::open("/run/kelvoran/backend.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(lock >= 0);
        const auto unlock = qScopeGuard([lock] { ::close(lock); });
        struct flock whole { };
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        QCOMPARE(::fcntl(lock, F_SETLK, &whole), 0);
        for (const QString half : { "0.0.0.0/1", "128.0.0.0/1" })
            QCOMPARE(NamespaceSandbox::run("ip", { "route", "add", "blackhole", half }), 0);
        const auto removeRoutes = qScopeGuard([] {
            for (const QString half : { "0.0.0.0/1", "128.0.0.0/1" })
                NamespaceSandbox::run("ip", { "route", "del", "blackhole", half });
        });
        QString before;
        NamespaceSandbox::run("ip", { "route", "show" }, &before);

        QTemporaryDir config;
        const QString settingsFile = userConfigDirectory(config);
        QVERIFY(!settingsFile.isEmpty());
        const QString record = QFileInfo(settingsFile).path() + "/Kelvoran-private-directory";
        const QString squatted = "/tmp/" + expand(squat);
        if (!squat.isEmpty()) {
            QFile file(record);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QFile::encodeName(squatted) + '\n');
            file.close();
            QCOMPARE(
                ::chown(QFile::encodeName(record).constData(), TestUser::uid(), TestUser::gid()),
                0);
            QCOMPARE(NamespaceSandbox::run("setpriv",
                         { "--reuid=65534", "--regid=65534", "--clear-groups", "mkdir", "-m",
                             "0777", squatted }),
                0);
            QCOMPARE(QFileInfo(squatted).ownerId(), 65534u);
        }
        const Run run = runKelvoran({},
            { "SUDO_UID={uid}", "SUDO_GID={gid}", "XDG_CONFIG_HOME=" + config.path(),
                "QT_QPA_PLATFORM=offscreen" });
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.standardError.contains("kelvoran: Another user's client is running on this "
                                            "machine; nothing was changed"),
            qPrintable(run.standardError.right(4000)));
        QString after;
        NamespaceSandbox::run("ip", { "route", "show" }, &after);
        QCOMPARE(after, before);

        // The sockets went to a directory of the user's own, named in the record.
        const QString used = QString::fromUtf8(TemporaryHome::readFile(record)).trimmed();
        QVERIFY2(used.startsWith("/tmp/Kelvoran-") && used != squatted, qPrintable(used));
        struct stat status { };
        QCOMPARE(::lstat(QFile::encodeName(used).constData(), &status), 0);
        QVERIFY(S_ISDIR(status.st_mode));
        QCOMPARE(status.st_uid, TestUser::uid());
        QCOMPARE(status.st_mode & 07777, 0700u);
        if (!squat.isEmpty())
            QCOMPARE(QFileInfo(squatted).ownerId(), 65534u);
    }
};

KELVORAN_ROOT_TEST_MAIN(RootStartupTest)
#include "tst_rootstartup.moc"
