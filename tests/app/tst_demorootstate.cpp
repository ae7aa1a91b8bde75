#include "FullTmpfs.h"
#include "NamespaceSandbox.h"
#include "TemporaryHome.h"
#include "TestMain.h"
#include "TestUser.h"
#include "lab/DemoLab.h"
#include "lab/EngineLab.h"
#include "lab/HostSnapshot.h"
#include "lab/LabProcess.h"
#include "lab/ScopedRoot.h"

#include "model/ConnectionPreferences.h"
#include "model/TunnelType.h"
#include "os/linux/RootStateDirectory.h"
#include "settings/BackendSettings.h"
#include "settings/GuiSettings.h"
#include "settings/LogHandlerOption.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

using namespace kelvoran::test;

namespace {

// The records in the sandbox's own root state directories, looked at as
// root also while an engine here runs as the user.
QStringList sandboxRecords()
{
    ScopedRoot root;
    QStringList records;
    for (const auto kind :
        { RootStateDirectory::Kind::Boot, RootStateDirectory::Kind::Persistent }) {
        const QDir directory(RootStateDirectory::path(kind));
        for (const QString &name : directory.entryList(QDir::Files | QDir::Hidden))
            records << directory.filePath(name);
    }
    return records;
}

QByteArray resolvConfBytes()
{
    QFile file(QStringLiteral("/etc/resolv.conf"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The demo lab with the client installed, logged in and connecting over
// OpenVPN at its start, as a returning user's client does: no window to
// click through. Its settings are in home. Null, with why, when it cannot
// be made.
std::unique_ptr<DemoLab> connectingAtStart(const TemporaryHome &home, QString *failure)
{
    if (!TestUser::own(home.path())) {
        *failure = QStringLiteral("the home cannot be given to the user");
        return nullptr;
    }
    Settings().setLogHandlerOption(LogHandlerOption::stdErr());
    GuiSettings().setShowTheme(1);
    auto lab = std::make_unique<DemoLab>(TestUser::uid(), TestUser::gid());
    if (!lab->isUp() || !lab->install(KELVORAN_BINARY)) {
        *failure = lab->isUp() ? QStringLiteral("the client cannot be installed") : lab->failure();
        return nullptr;
    }
    // The lab's own site, once the lab is there.
    const QSharedPointer<ConnectionPreferences> preferences = EngineLab::openVpnPreferences("udp");
    if (!preferences) {
        *failure = QStringLiteral("no preferences for the lab's site");
        return nullptr;
    }
    BackendSettings settings;
    settings.setTunnelType(TunnelType::openVpn());
    settings.saveConnectionPreferences(*preferences);
    settings.setLoginCredentials(DemoLab::user(), DemoLab::password());
    settings.setAutoConnectOnStartup(true);
    return lab;
}

} // namespace

// What the program keeps as root (its records, its machine lock) lands in
// the sandbox's directories, never in the machine's own: neither the demo
// lab's client, connected, killed outright and cleaned up after, nor the
// engine lab's engine, connected, changes a byte of the machine's root state.
// A record that cannot be kept there stops the change it would guard.
class TestDemoRootState : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        // Loaded once here, so that the first chain does not show in a snapshot.
        for (const QString program : { "iptables", "ip6tables" })
            QCOMPARE(NamespaceSandbox::run(program, { "-w", "-P", "OUTPUT", "ACCEPT" }), 0);
    }

    void leavesTheMachinesRootStateAlone()
    {
        const QString machineBefore = HostSnapshot::machineRootState();
        QVERIFY2(machineBefore.startsWith("## /run/kelvoran"), qPrintable(machineBefore));

        TemporaryHome home;
        QString failure;
        auto lab = connectingAtStart(home, &failure);
        QVERIFY2(lab, qPrintable(failure));
        const QString before = NetworkLab::snapshot();

        const QSharedPointer<QProcess> process = lab->startClient({}, QProcess::MergedChannels);
        QVERIFY(process);
        LabProcess client(process);
        QVERIFY2(client.waitFor("State updated: -  \"CONNECTED\"", 240000),
            client.output().right(6000).constData());
        // The records are there, in the sandbox's directories.
        QVERIFY(!sandboxRecords().isEmpty());
        QCOMPARE(::kill(pid_t(process->processId()), SIGKILL), 0);
        QVERIFY(process->waitForFinished(kelvoran::test::scaled(10000)));

        QProcess cleanUp;
        cleanUp.setProcessEnvironment(TestUser::sudoEnvironment());
        cleanUp.start(KELVORAN_BINARY, { "--cleanup" });
        QVERIFY(cleanUp.waitForFinished(kelvoran::test::scaled(120000)));
        QVERIFY2(cleanUp.exitStatus() == QProcess::NormalExit && cleanUp.exitCode() == 0,
            cleanUp.readAllStandardError().right(4000).constData());
        QTRY_COMPARE_WITH_TIMEOUT(
            NetworkLab::snapshotDiff(before, NetworkLab::snapshot()), QString(), 30000);

        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        const int from = engine->calls().size();
        engine->start(EngineLab::openVpnPreferences("udp"));
        QVERIFY2(
            engine->waitFor("state:CONNECTED", from) >= 0, qPrintable(describe(engine->calls())));
        QVERIFY(!sandboxRecords().isEmpty());
        QVERIFY(engine->stop());
        engine.reset();
        lab.reset();

        QCOMPARE(HostSnapshot::diff(machineBefore, HostSnapshot::machineRootState()), QString());
    }

    // The client connecting at its start while root's persistent directory
    // has no room for the copy of resolv.conf the connection's name servers
    // need: the connection is refused, the window says why, and nothing of
    // the attempt is left on the machine, resolv.conf byte for byte.
    void unkeptNameServerCopyRefusesTheConnection()
    {
        TemporaryHome home;
        QString failure;
        auto lab = connectingAtStart(home, &failure);
        QVERIFY2(lab, qPrintable(failure));
        const QByteArray resolvConf = resolvConfBytes();
        const QString before = NetworkLab::snapshot();
        auto full = std::make_unique<FullTmpfs>(
            RootStateDirectory::path(RootStateDirectory::Kind::Persistent));
        QVERIFY2(full->isFull(), qPrintable(full->failure()));

        const QSharedPointer<QProcess> process = lab->startClient({}, QProcess::MergedChannels);
        QVERIFY(process);
        LabProcess client(process);
        QVERIFY2(client.waitFor("MainWindow::vpnTerminated", 240000),
            client.output().right(6000).constData());
        const QString output = QString::fromUtf8(client.output());
        const QRegularExpression told(
            "MainWindow::error -  \"Could not set NameServers\"  ,  \"could not keep a copy of "
            "the system's name-server settings: cannot write "
            "/var/lib/kelvoran/\\.resolv-conf\\.beforeConnect\\.\\w+: "
            + QRegularExpression::escape(QString::fromLocal8Bit(std::strerror(ENOSPC))) + "\"");
        QVERIFY2(told.match(output).hasMatch(), qPrintable(output.right(6000)));
        QVERIFY(!output.contains("State updated: -  \"CONNECTED\""));
        QVERIFY(client.isRunning());
        QCOMPARE(resolvConfBytes(), resolvConf);

        lab->stopClient();
        full.reset();
        QCOMPARE(resolvConfBytes(), resolvConf);
        QTRY_COMPARE_WITH_TIMEOUT(
            NetworkLab::snapshotDiff(before, NetworkLab::snapshot()), QString(), 30000);
    }
};

KELVORAN_ROOT_TEST_MAIN(TestDemoRootState)
#include "tst_demorootstate.moc"
