/*
 * Drives the kill switch handler with connection states and checks when it ends listed programs.
 * The arming test gives it a script in place of killall that writes each call to a file, and
 * counts the version probes found there; the other test lets the installed killall end a real
 * process. Both prepare the settings and hand over files first and drop to the test user before
 * the handler is made, because the handler works with that user's ids. Both also wait until no
 * killall child is left before they return.
 */
#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "TemporaryHome.h"
#include "TestMain.h"
#include "TestUser.h"

#include "events/OpenVpnState.h"
#include "openvpn/AppKillSwitchHandler.h"
#include "os/linux/ToolLocator.h"
#include "os/linux/UserChildProcess.h"
#include "settings/BackendSettings.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <unistd.h>

using kelvoran::test::LogCapture;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TemporaryHome;
using kelvoran::test::TestUser;

namespace {

// Children of this process whose command is the name.
int childrenNamed(const QString &name)
{
    int count = 0;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + entry + "/stat");
        // Names that are not numbers give 0 and are skipped, as is a process that ended between
        // the listing and the opening.
        if (entry.toInt() <= 0 || !stat.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromLocal8Bit(stat.readAll());
        // A command name may itself contain brackets, so the last one ends it.
        const int close = text.lastIndexOf(')');
        const QString comm = text.mid(text.indexOf('(') + 1, close - text.indexOf('(') - 1);
        // Two characters past the bracket start the state and the parent id: "12 (killall) Z 7"
        // leaves "Z 7", and value(1) is 7. A child that has ended but is not reaped still counts.
        if (comm == name && text.mid(close + 2).split(' ').value(1).toInt() == getpid())
            ++count;
    }
    return count;
}

// Once the killers are reaped, their end is waiting to be read: the killers
// hear it and delete themselves later.
void collectKillers()
{
    QCoreApplication::processEvents();
    // processEvents does not carry out deferred deletions here, so they are sent by hand, after
    // the events that schedule them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void report(AppKillSwitchHandler &handler, const QString &step)
{
    if (step == "terminated") {
        handler.onOpenVpnTerminated();
        return;
    }
    OpenVpnState state = step == "CONNECTED" ? OpenVpnState::connected("SUCCESS", "", "")
                                             : OpenVpnState::reconnecting("ping-restart");
    handler.onState(state);
}

} // namespace

class TestAppKillSwitch : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString recordPath() const { return m_dir.filePath("calls"); }

    // Records each call; its version probe runs before the handler returns.
    KillallOptions fakeKillall()
    {
        // Calls of an earlier row would be counted again.
        QFile::remove(recordPath());
        const QString path = m_dir.filePath("killall");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        file.write("#!/bin/sh\necho \"$*\" >> " + QFile::encodeName(recordPath())
            + "\nif [ \"$1\" = --version ]; then echo 'killall (PSmisc) 23.6' >&2; fi\n");
        file.close();
        if (!TestUser::own(path))
            return {};
        KillallOptions options;
        options.path = path;
        options.probeTimeoutSeconds = 5;
        return options;
    }

    int probes() const
    {
        QFile file(recordPath());
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        // One probe stands for one round. The kill calls land in the same file but may come later,
        // so they are not counted.
        return file.readAll().count("--version");
    }

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        QVERIFY(m_dir.isValid());
        QVERIFY(TestUser::own(m_dir.path()));
    }

    // The number of kill rounds after each step.
    void arming_data()
    {
        QTest::addColumn<bool>("armAfterFirstConnection");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<int>>("rounds");

        QTest::newRow("armed late, fails before connecting")
            << true << QStringList { "RECONNECTING", "terminated" } << QList<int> { 0, 0 };
        // The numbers add up over the steps: CONNECTED arms the handler without killing, then each
        // later step adds one round.
        QTest::newRow("armed late, after one CONNECTED")
            << true << QStringList { "CONNECTED", "RECONNECTING", "terminated" }
            << QList<int> { 0, 1, 2 };
        QTest::newRow("armed from the start")
            << false << QStringList { "RECONNECTING", "terminated" } << QList<int> { 1, 2 };
        QTest::newRow("armed from the start, never connected, ends")
            << false << QStringList { "terminated" } << QList<int> { 1 };
    }

    void arming()
    {
        QFETCH(bool, armAfterFirstConnection);
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, rounds);

        TemporaryHome home;
        {
            // The scope ends the settings object before its files change owner.
            BackendSettings settings;
            settings.setArmKillswitchAfterFirstConnection(armAfterFirstConnection);
            settings.setProcessesToKill({ "vpnwatch" });
        }
        // The handler reads the settings with the user's ids.
        QVERIFY(TestUser::ownTree(home.path()));
        const KillallOptions killall = fakeKillall();
        ScopedUserIds ids;
        QVERIFY(ids.isDropped());
        AppKillSwitchHandler handler(killall);
        QList<int> seen;
        for (const QString &step : steps) {
            report(handler, step);
            seen << probes();
        }
        QCOMPARE(seen, rounds);
        QTRY_COMPARE(childrenNamed("killall"), 0);
        collectKillers();
    }

    // The installed killall ends a listed program of the user at the first
    // RECONNECTING after CONNECTED; names killall could misread end nothing.
    void endsListedProgramAtReconnect()
    {
        TemporaryHome home;
        // The process id sets the name apart from other programs, and with 4 letters in front it
        // stays below the 15 characters that Linux keeps of a command name.
        const QString name = QStringLiteral("kvks%1").arg(getpid());
        const QString bystanderName = QStringLiteral("kvby%1").arg(getpid());
        for (const QString &program : { name, bystanderName }) {
            QVERIFY(QFile::copy(ToolLocator::find("sleep"), m_dir.filePath(program)));
            QVERIFY(TestUser::own(m_dir.filePath(program)));
        }
        {
            BackendSettings settings;
            settings.setArmKillswitchAfterFirstConnection(true);
            // One usable name at the end and two that must do no harm. Read as an option, the
            // first would select processes by their user; the path would match the bystander's
            // program.
            settings.setProcessesToKill(
                { "--user=" + TestUser::name(), m_dir.filePath(bystanderName), name });
        }
        // The handler reads the settings with the user's ids.
        QVERIFY(TestUser::ownTree(home.path()));

        ScopedUserIds ids;
        QVERIFY(ids.isDropped());
        UserChildProcess victim;
        UserChildProcess bystander;
        victim.start(m_dir.filePath(name), { "60" });
        bystander.start(m_dir.filePath(bystanderName), { "60" });
        QVERIFY(victim.waitForStarted(kelvoran::test::scaled(30000)));
        QVERIFY(bystander.waitForStarted(kelvoran::test::scaled(30000)));
        // Set up before the reconnect that ends the victim, so its signal is not missed.
        QSignalSpy ended(&victim, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));

        LogCapture log;
        AppKillSwitchHandler handler;
        report(handler, "CONNECTED");
        report(handler, "RECONNECTING");
        QVERIFY(ended.wait(kelvoran::test::scaled(20000)));
        // A signal ended it; a sleep that ran out would exit normally.
        QCOMPARE(victim.exitStatus(), QProcess::CrashExit);
        QVERIFY(log.lines().contains(
            QStringLiteral("Not terminating program with the invalid name \"%1\"")
                .arg(m_dir.filePath(bystanderName))));
        // The path is turned down beforehand, so two of the three entries reach killall, the one
        // with --user= among them.
        QCOMPARE(log.lines().filter("Terminating program:").size(), 2);
        QVERIFY(log.lines().filter("Terminating program:").filter("--user=").size() == 1);
        // Every killer has finished: the one given "--user=..." had its chance.
        QTRY_COMPARE_WITH_TIMEOUT(childrenNamed("killall"), 0, 20000);
        collectKillers();
        QCOMPARE(bystander.state(), QProcess::Running);
        bystander.kill();
        QVERIFY(bystander.waitForFinished(kelvoran::test::scaled(30000)));
    }
};

KELVORAN_ROOT_TEST_MAIN(TestAppKillSwitch)
#include "tst_appkillswitch.moc"
