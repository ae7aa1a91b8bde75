#include "NamespaceSandbox.h"
#include "PeerProcess.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/vfs.h>

using kelvoran::test::NamespaceSandbox;
using kelvoran::test::readFile;
using kelvoran::test::writeFile;

namespace {

const QString action = QStringLiteral("com.dravimond.kelvoran.run");
const QString rulesDirectory = QStringLiteral("/usr/share/polkit-1/rules.d");
const QString actionsDirectory = QStringLiteral("/usr/share/polkit-1/actions");
// Another program's action, asking for an administrator as the client's does.
const QString otherAction = QStringLiteral("org.example.other.run");

bool mountTmpfs(const QString &path)
{
    return NamespaceSandbox::run("mount", { "-t", "tmpfs", "-o", "mode=0755", "tmpfs", path }) == 0;
}

// Where libsystemd reads a process's login session from: the unified
// hierarchy, alone or beside the legacy ones.
QString unifiedCgroupRoot()
{
    for (const char *path : { "/sys/fs/cgroup", "/sys/fs/cgroup/unified" }) {
        struct statfs fs;
        if (::statfs(path, &fs) == 0 && fs.f_type == CGROUP2_SUPER_MAGIC)
            return QString::fromLatin1(path);
    }
    return QString();
}

// Whether a process's status shows the id as its real, effective, saved and
// file-system user and group ids.
bool hasOnlyIds(const QByteArray &status, uid_t id)
{
    const QByteArray ids = QByteArray::number(id);
    int matched = 0;
    for (const QByteArray &line : status.split('\n')) {
        if (!line.startsWith("Uid:") && !line.startsWith("Gid:"))
            continue;
        const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
        if (fields != QList<QByteArray> { ids, ids, ids, ids })
            return false;
        ++matched;
    }
    return matched == 2;
}

// A login session as logind records it, and a process of the user in it:
// the session's scope in the cgroup tree, named as logind names it, and
// its record in /run/systemd/sessions, which polkitd reads through
// libsystemd. The cgroups are the machine's; they go with the object.
class LoginSession {
public:
    LoginSession(const QString &id, uid_t uid, const QString &user, bool active, bool local)
    {
        m_directory = unifiedCgroupRoot()
            + QStringLiteral("/kelvorantest%1.slice/user-%2.slice")
                  .arg(QCoreApplication::applicationPid())
                  .arg(uid);
        QByteArray record = "UID=" + QByteArray::number(uid) + "\nUSER=" + user.toUtf8()
            + "\nACTIVE=" + (active ? "1" : "0") + "\nSTATE=" + (active ? "active" : "online")
            + "\nREMOTE=" + (local ? "0" : "1") + "\nTYPE=x11\nCLASS=user\n";
        if (local)
            record += "SEAT=seat0\n";
        // polkitd takes a session as active only while its user's is too.
        const QByteArray userRecord = "NAME=" + user.toUtf8()
            + "\nSTATE=" + (active ? "active" : "online") + "\nSESSIONS=" + id.toUtf8() + "\n";
        m_scope = m_directory + "/session-" + id + ".scope";
        writeFile("/run/systemd/sessions/" + id, record);
        writeFile(QStringLiteral("/run/systemd/users/%1").arg(uid), userRecord);
        if (QTest::currentTestFailed() || !QDir().mkpath(m_scope))
            return;
        m_process.start("setpriv",
            { "--reuid", QString::number(uid), "--regid", QString::number(uid), "--clear-groups",
                "sleep", "600" });
        if (!m_process.waitForStarted(kelvoran::test::scaled(30000)))
            return;
        writeFile(m_scope + "/cgroup.procs", QByteArray::number(m_process.processId()));
        // Until setpriv has changed its ids the process is root's, which
        // polkitd always allows: the subject counts only once it is the user.
        const QString status = QStringLiteral("/proc/%1/status").arg(m_process.processId());
        QTRY_VERIFY_WITH_TIMEOUT(hasOnlyIds(readFile(status), uid), kelvoran::test::scaled(30000));
        m_ready = !QTest::currentTestFailed();
    }

    ~LoginSession()
    {
        m_process.kill();
        m_process.waitForFinished(kelvoran::test::scaled(30000));
        QDir().rmdir(m_scope);
        QDir().rmdir(m_directory);
        QDir().rmdir(QFileInfo(m_directory).path());
    }

    bool isReady() const { return m_ready; }
    qint64 pid() const { return m_process.processId(); }

private:
    QString m_directory;
    QString m_scope;
    QProcess m_process;
    bool m_ready = false;
};

} // namespace

// The package's polkit rule, judged by polkitd itself: the installed action
// and rule (with Debian's default admin rule) in place of the machine's, on
// a system bus of the test's own, for processes in login sessions recorded
// as logind records them. pkcheck answers 0 when the process may run the
// action and 2 when it must authenticate first.
class TestPolkitRule : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        for (const QString program :
            { "/usr/lib/polkit-1/polkitd", "/usr/bin/dbus-daemon", "/usr/bin/pkcheck" })
            QVERIFY2(QFileInfo(program).isExecutable(),
                qPrintable(program + " is missing (./scripts/install-deps --test)"));
        QVERIFY2(!unifiedCgroupRoot().isEmpty(), "no unified cgroup hierarchy");
        QVERIFY2(QFileInfo("/run/systemd").isDir(), "no /run/systemd to hide");
        QVERIFY(m_directory.isValid());
        // polkitd reaches the bus's socket here as its own user.
        QVERIFY(QFile::setPermissions(m_directory.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));

        // Debian's admin rule: administrators are the group sudo.
        QByteArray defaults = readFile(rulesDirectory + "/50-default.rules");
        if (defaults.isEmpty())
            defaults = "polkit.addAdminRule(function(action, subject) {\n"
                       "    return [\"unix-group:sudo\"];\n});\n";
        for (const QString &directory : { rulesDirectory, actionsDirectory,
                 QStringLiteral("/etc/polkit-1/rules.d"), QStringLiteral("/run/systemd") })
            QVERIFY2(mountTmpfs(directory), qPrintable(directory));
        writeFile(rulesDirectory + "/50-default.rules", defaults);
        // What polkitd sees of each subject, for the failure messages.
        writeFile(rulesDirectory + "/00-log.rules",
            "polkit.addRule(function(action, subject) {\n"
            "    polkit.log(\"checking \" + action.id + \" for \" + subject);\n});\n");
        writeFile(
            rulesDirectory + "/com.dravimond.kelvoran.rules", readFile(KELVORAN_POLKIT_RULES));
        writeFile(
            actionsDirectory + "/com.dravimond.kelvoran.policy", readFile(KELVORAN_POLKIT_ACTION));
        writeFile(actionsDirectory + "/org.example.other.policy",
            "<policyconfig><action id=\"" + otherAction.toUtf8()
                + "\"><description>another action</description><message>another action"
                  "</message><defaults><allow_any>auth_admin</allow_any><allow_inactive>"
                  "auth_admin</allow_inactive><allow_active>auth_admin</allow_active>"
                  "</defaults></action></policyconfig>\n");
        // libsystemd's login monitor watches all four.
        for (const char *directory : { "sessions", "users", "seats", "machines" })
            QVERIFY(QDir("/run/systemd").mkdir(directory));

        QCOMPARE(NamespaceSandbox::run("groupadd", { "--system", "kelvoran" }), 0);
        for (const QString user : { "kmember", "koutsider", "kjoiner", "kadmin" }) {
            QStringList arguments { "--no-create-home", "--user-group" };
            if (user == "kmember")
                arguments << "--groups"
                          << "kelvoran";
            if (user == "kadmin")
                arguments << "--groups"
                          << "sudo";
            QCOMPARE(NamespaceSandbox::run("useradd", arguments << user), 0);
        }

        const QString bus = m_directory.filePath("system_bus_socket");
        writeFile(m_directory.filePath("bus.conf"),
            "<busconfig><type>system</type><listen>unix:path=" + bus.toUtf8()
                + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                  "<allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/>"
                  "<allow receive_sender=\"*\"/></policy></busconfig>\n");
        if (QTest::currentTestFailed())
            return;
        m_bus.setProcessChannelMode(QProcess::MergedChannels);
        m_bus.start("/usr/bin/dbus-daemon",
            { "--config-file=" + m_directory.filePath("bus.conf"), "--nofork", "--nopidfile",
                "--print-address" });
        QVERIFY2(m_bus.waitForOutput("unix:path="), m_bus.output().constData());

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + bus);
        m_polkitd.setProcessEnvironment(environment);
        m_polkitd.setProcessChannelMode(QProcess::MergedChannels);
        m_polkitd.start("/usr/lib/polkit-1/polkitd", QStringList());
        QVERIFY2(m_polkitd.waitForOutput("Acquired the name org.freedesktop.PolicyKit1"),
            m_polkitd.output().constData());
        m_environment = environment;
    }

    void cleanupTestCase()
    {
        for (QProcess *process : { &m_polkitd, &m_bus }) {
            process->terminate();
            process->waitForFinished(kelvoran::test::scaled(10000));
        }
    }

    void decides_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("local");
        QTest::addColumn<QString>("actionId");
        QTest::addColumn<int>("verdict");

        QTest::newRow("a member, active and local") << "kmember" << true << true << action << 0;
        QTest::newRow("not a member") << "koutsider" << true << true << action << 2;
        QTest::newRow("an administrator, not a member") << "kadmin" << true << true << action << 2;
        QTest::newRow("a member, session not active") << "kmember" << false << true << action << 2;
        QTest::newRow("a member, remote") << "kmember" << true << false << action << 2;
        QTest::newRow("a member, another action") << "kmember" << true << true << otherAction << 2;
    }

    void decides()
    {
        QFETCH(QString, user);
        QFETCH(bool, active);
        QFETCH(bool, local);
        QFETCH(QString, actionId);
        QFETCH(int, verdict);
        QCOMPARE(check(user, active, local, actionId), verdict);
    }

    // The settings dialog's group step runs usermod -a -G; polkitd reads the
    // group database at each check, so the step counts at once, in the
    // session the user is in.
    void groupStepCountsAtOnce()
    {
        QCOMPARE(check("kjoiner", true, true, action), 2);
        QCOMPARE(NamespaceSandbox::run("usermod", { "-a", "-G", "kelvoran", "kjoiner" }), 0);
        QCOMPARE(check("kjoiner", true, true, action), 0);
    }

private:
    int check(const QString &user, bool active, bool local, const QString &actionId)
    {
        const passwd *entry = ::getpwnam(user.toLocal8Bit().constData());
        if (!entry)
            return -1;
        const QString id = QStringLiteral("k%1").arg(++m_sessions);
        LoginSession session(id, entry->pw_uid, user, active, local);
        if (!session.isReady())
            return -1;
        QProcess pkcheck;
        pkcheck.setProcessEnvironment(m_environment);
        pkcheck.setProcessChannelMode(QProcess::MergedChannels);
        pkcheck.start("/usr/bin/pkcheck",
            { "--action-id", actionId, "--process", QString::number(session.pid()) });
        if (!pkcheck.waitForFinished(kelvoran::test::scaled(20000)))
            return -1;
        // polkitd logs the subject before it answers.
        const QByteArray subject = "[Subject pid=" + QByteArray::number(session.pid()) + ' ';
        m_polkitd.waitForOutput(subject);
        const QByteArray log = m_polkitd.output();
        const int from = log.lastIndexOf("checking ", log.indexOf(subject));
        qInfo().noquote() << log.mid(from, log.indexOf('\n', from) - from) << "->"
                          << pkcheck.exitCode() << pkcheck.readAll().trimmed();
        return pkcheck.exitCode();
    }

    QTemporaryDir m_directory;
    kelvoran::test::PeerProcess m_bus;
    kelvoran::test::PeerProcess m_polkitd;
    QProcessEnvironment m_environment;
    int m_sessions = 0;
};

KELVORAN_ROOT_TEST_MAIN(TestPolkitRule)
#include "tst_polkitrule.moc"
