#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"

#include "os/ProgramStarts.h"
#include "protection/IpTablesCommand.h"
#include "protection/IpTablesRestoreSession.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

using kelvoran::test::NamespaceSandbox;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;

namespace {

QString realRestorer()
{
    return IpTablesCommand::locate(IpTablesCommand::iptablesCandidates()) + "-restore";
}

QByteArray appending(const QString &address)
{
    return "*filter\n-A OUTPUT -d " + address.toLatin1() + " -j DROP\nCOMMIT\n";
}

// As the client runs it: with the user's ids, root only for the start.
bool applyAsUser(const QString &restorer, const QByteArray &batch, QString *failure,
    int timeoutMs = IpTablesCommand::finishTimeoutMs)
{
    ScopedUserIds user;
    return IpTablesRestoreSession::apply(restorer, batch, timeoutMs, failure);
}

QString outputRules()
{
    QString output;
    NamespaceSandbox::run("iptables", { "-w", "-S", "OUTPUT" }, &output);
    return output;
}

// The restore tools (and stand-ins) this process has running.
QList<pid_t> runningTools()
{
    QList<pid_t> tools;
    const QString parent = QString("PPid:\t%1\n").arg(getpid());
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        QFile status("/proc/" + entry + "/status");
        QFile command("/proc/" + entry + "/cmdline");
        if (!number || !status.open(QIODevice::ReadOnly) || !command.open(QIODevice::ReadOnly))
            continue;
        // A reaped-to-be zombie is no tool that runs.
        const QString state = QString::fromLatin1(status.readAll());
        if (state.contains(parent) && !state.contains("State:\tZ")
            && command.readAll().contains("-restore"))
            tools.append(pid);
    }
    return tools;
}

} // namespace

// The restore tool that reads on while guards live, against the real tool in
// the test's namespace and against stand-ins that fall silent.
class TestIpTablesRestoreSession : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
    }

    void cleanup() { NamespaceSandbox::run("iptables", { "-w", "-F", "OUTPUT" }); }

    // While held, one tool takes every batch, each in force when apply
    // returns; the last hold's end ends it. Without a hold a batch has a tool
    // of its own, which ends with it.
    void oneToolTakesEveryBatchWhileHeld()
    {
        const int started = ProgramStarts::count();
        {
            IpTablesRestoreSession::Hold hold;
            for (const QString address : { "192.0.2.1", "192.0.2.2", "192.0.2.3" }) {
                QString failure;
                QVERIFY2(applyAsUser(realRestorer(), appending(address), &failure),
                    qPrintable(failure));
                QVERIFY(outputRules().contains("-d " + address + "/32 -j DROP"));
            }
            QCOMPARE(ProgramStarts::count() - started, 1);
            QCOMPARE(runningTools().size(), 1);
        }
        QCOMPARE(runningTools().size(), 0);

        QString failure;
        QVERIFY2(applyAsUser(realRestorer(), appending("192.0.2.4"), &failure), qPrintable(failure));
        QVERIFY(outputRules().contains("-d 192.0.2.4/32 -j DROP"));
        QCOMPARE(ProgramStarts::count() - started, 2);
        QCOMPARE(runningTools().size(), 0);
    }

    // A refused batch changes nothing and fails with the tool's reason; it
    // ends the tool, and so may someone else between batches. Either way the
    // next batch goes into a tool started afresh.
    void refusedOrEndedToolIsStartedAfresh()
    {
        IpTablesRestoreSession::Hold hold;
        QString failure;
        QVERIFY2(applyAsUser(realRestorer(), appending("192.0.2.1"), &failure), qPrintable(failure));
        const int started = ProgramStarts::count();

        QVERIFY(!applyAsUser(realRestorer(),
            "*filter\n-A OUTPUT -d 192.0.2.5 -j DROP\n-D OUTPUT -d 192.0.2.9 -j DROP\nCOMMIT\n",
            &failure));
        QVERIFY2(failure.startsWith(realRestorer() + " --noflush -w 30: ")
                && failure.contains("failed"),
            qPrintable(failure));
        QVERIFY(!outputRules().contains("192.0.2.5"));
        QCOMPARE(runningTools().size(), 0);

        QVERIFY2(applyAsUser(realRestorer(), appending("192.0.2.2"), &failure), qPrintable(failure));
        QCOMPARE(ProgramStarts::count() - started, 1);
        const QList<pid_t> tools = runningTools();
        QCOMPARE(tools.size(), 1);
        QCOMPARE(::kill(tools.first(), SIGKILL), 0);
        QTRY_VERIFY(runningTools().isEmpty());

        QVERIFY2(applyAsUser(realRestorer(), appending("192.0.2.3"), &failure), qPrintable(failure));
        QCOMPARE(ProgramStarts::count() - started, 2);
        for (const QString address : { "192.0.2.1", "192.0.2.2", "192.0.2.3" })
            QVERIFY(outputRules().contains("-d " + address + "/32 -j DROP"));
    }

    // A tool that takes the batch and never answers fails it when the time
    // is up, and is ended.
    void silentToolFailsInTime()
    {
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const QString silent = directory.filePath("iptables-restore");
        QFile script(silent);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ncat > /dev/null\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        IpTablesRestoreSession::Hold hold;
        QString failure;
        QVERIFY(!applyAsUser(silent, appending("192.0.2.1"), &failure, 200));
        QCOMPARE(failure, silent + " --noflush -w 30: it did not answer in time");
        QCOMPARE(runningTools().size(), 0);
    }
};

KELVORAN_ROOT_TEST_MAIN(TestIpTablesRestoreSession)
#include "tst_iptablesrestoresession.moc"
