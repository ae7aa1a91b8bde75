/*
 * Checks runVpncScript and runVpncScriptCleanup without changing the network: a recording OS layer
 * notes each step as text, and the tests compare the list with what a given reason should cause. A
 * map of variables goes through environmentOf into the script, and the outcome comes back as the
 * return value, the OS calls, the frontend errors and the log. The rows cover accepted reasons,
 * missing or foreign values that must be rejected, steps that fail, and the cleanup after the
 * program's end. Step lists are compared in order, so a swapped step fails a test too.
 */
#include "LogCapture.h"
#include "RecordingOsAbstraction.h"
#include "RecordingPeers.h"
#include "TestMain.h"
#include "events/UpDownEnvironment.h"
#include "protection/linux/LinuxTunInterface.h"
#include "serverlist/NullConnectionParameters.h"
#include "tunnels/openconnect/runVpncScript.h"

using kelvoran::test::LogCapture;
using kelvoran::test::RecordingFrontend;
using Variables = QMap<QString, QString>;

namespace {

// Handed to the script as the server the connection was started with. It has to equal VPNGATEWAY
// in connectVariables(), or those runs are rejected as naming another gateway.
const QHostAddress gateway(QStringLiteral("198.51.100.10"));
const QString configurationError
    = QStringLiteral("An error occurred while configuring the network.");

// Records the host-route and device steps too; a step named in failing is
// reported as the OS layer reports a failed ip run.
class ScriptOs : public RecordingOsAbstraction {
public:
    bool protectRouteToHost(const QHostAddress &host) override
    {
        return step("protect " + host.toString());
    }
    bool releaseRouteToHost(const QHostAddress &host) override
    {
        return step("release " + host.toString());
    }
    // This and releaseTunDevice return nothing, so a failure reaches the code under test only
    // through the errorMessage signal that step() emits.
    void initTunDevice(const QString &device) override { step("up " + device); }
    void releaseTunDevice(const QString &device) override { step("release dev " + device); }
    void addFourSplittedRoutesToDevice(const QString &device) override
    {
        RecordingOsAbstraction::addFourSplittedRoutesToDevice(device);
        // The base call has to come first, since it appends the text compared here, "routes dev
        // kelvoran-oc" in these tests.
        if (failing == calls.last())
            emit errorMessage("Routes can not be added", "Operation not permitted");
    }

    QString failing;

private:
    bool step(const QString &text)
    {
        // Recorded before the check, so a step that fails still appears in calls.
        calls.append(text);
        if (failing != text)
            return true;
        emit errorMessage("Route can not be changed", "Operation not permitted");
        return false;
    }
};

UpDownEnvironment environmentOf(const Variables &variables)
{
    UpDownEnvironment environment;
    // QMap iterates in key order, so the variables arrive sorted by name and not as a row lists
    // them: TUNDEV is added before TUNIDX.
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        environment.addVariable(it.key() + "=" + it.value());
    return environment;
}

Variables connectVariables(const QString &reason = QStringLiteral("connect"))
{
    return { { "reason", reason }, { "TUNDEV", "kelvoran-oc" }, { "VPNGATEWAY", "198.51.100.10" },
        { "INTERNAL_IP4_ADDRESS", "203.0.113.130" },
        { "INTERNAL_IP4_NETMASK", "255.255.255.128" } };
}

// Works on a copy, and an existing name gets its value replaced. That is how a row turns the valid
// set into one with a single wrong value.
Variables with(Variables variables, const QString &name, const QString &value)
{
    variables.insert(name, value);
    return variables;
}

Variables without(Variables variables, const QString &name)
{
    variables.remove(name);
    return variables;
}

// The host route to the server comes before the routes into the tunnel, so that these do not catch
// the connection's own packets. The address step names the tunnel address twice, before and after
// the mask.
const QStringList connectSteps { "protect 198.51.100.10", "up kelvoran-oc",
    "ipv4 kelvoran-oc 203.0.113.130 255.255.255.128 203.0.113.130", "routes dev kelvoran-oc" };
const QStringList disconnectSteps { "del routes", "release 198.51.100.10",
    "del ipv4 kelvoran-oc 203.0.113.130", "release dev kelvoran-oc" };

struct Run {
    bool result;
    QStringList errors; // message and informative text of each frontend error
};

// The caller owns os and can read its calls afterwards, while the frontend ends with this
// function; its errors are therefore copied out as text first.
Run run(ScriptOs &os, const UpDownEnvironment &environment)
{
    RecordingFrontend frontend;
    QSharedPointer<VpnInterface> tun(new LinuxTunInterface(&os));
    const bool result = runVpncScript(&os, tun, QSharedPointer<NullConnectionParameters>::create(),
        &frontend, environment, gateway);
    QStringList errors;
    for (const auto &call : frontend.calls)
        errors << call.json.value("message").toString() + " / "
                + call.json.value("informative-text").toString();
    return { result, errors };
}

} // namespace

class TestVpncScript : public QObject {
    Q_OBJECT

private slots:
    void reasons_data()
    {
        QTest::addColumn<Variables>("variables");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("error"); // frontend message, empty for none
        QTest::addColumn<QString>("logLine"); // a line the run must log

        const QString unexpected
            = "A problem occurred while setting up the network. / Aborting connection...";
        const QString rejected = configurationError + " / VPN connection could not work.";

        QTest::newRow("pre-init alone") << Variables { { "reason", "pre-init" } } << true
                                        << QStringList() << QString() << "vpncscript pre-init";
        // The reason is matched regardless of case and logged in lower case. The MTU adds no step:
        // the expected list is the same as without it.
        QTest::newRow("connect in capitals, no MTU")
            << with(connectVariables("CONNECT"), "INTERNAL_IP4_MTU", "1300") << true << connectSteps
            << QString() << "vpncscript connect";
        // TUNDEV names a foreign interface here, which would be rejected if it were used, so
        // success shows that TUNIDX wins when both are set.
        QTest::newRow("TUNIDX before TUNDEV")
            << with(with(connectVariables(), "TUNIDX", "kelvoran-oc"), "TUNDEV", "other0") << true
            << connectSteps << QString() << "vpncscript connect";
        // Only VPNGATEWAY is given, so the row also fixes that this reason needs no tunnel
        // variables. The old route has to go before the new one is laid.
        QTest::newRow("reconnecting lays the gateway route again")
            << Variables { { "reason", "reconnecting" }, { "VPNGATEWAY", "198.51.100.10" } } << true
            << QStringList { "release 198.51.100.10", "protect 198.51.100.10" } << QString()
            << "vpncscript reconnecting";
        QTest::newRow("reconnect") << Variables { { "reason", "reconnect" } } << true
                                   << QStringList() << QString() << "vpncscript reconnect";
        QTest::newRow("disconnect") << connectVariables("disconnect") << true << disconnectSteps
                                    << QString() << "vpncscript disconnect";
        // Without VPNGATEWAY and INTERNAL_IP4_ADDRESS the two steps that use them, "release" and
        // "del ipv4", drop out of disconnectSteps, and the run still succeeds.
        QTest::newRow("disconnect with only TUNDEV")
            << Variables { { "reason", "disconnect" }, { "TUNDEV", "kelvoran-oc" } } << true
            << QStringList { "del routes", "release dev kelvoran-oc" } << QString()
            << "vpncscript disconnect";

        QTest::newRow("no reason")
            << without(connectVariables(), "reason") << false << QStringList() << rejected
            << "The environment variable 'reason' is missing.";
        // The log names the whole mandatory set whichever variable is absent, so one text serves
        // the rows of the loop below.
        const QString connectMissing = "When 'reason=connect' the following environment variables "
                                       "are mandatory: INTERNAL_IP4_ADDRESS, INTERNAL_IP4_NETMASK, "
                                       "TUNIDX|TUNDEV, VPNGATEWAY";
        for (const char *name :
            { "VPNGATEWAY", "TUNDEV", "INTERNAL_IP4_ADDRESS", "INTERNAL_IP4_NETMASK" })
            QTest::addRow("connect without %s", name)
                << without(connectVariables(), name) << false << QStringList() << rejected
                << connectMissing;
        QTest::newRow("reconnecting without VPNGATEWAY")
            << Variables { { "reason", "reconnecting" } } << false << QStringList() << rejected
            << "When 'reason=reconnecting' the following environment variables are mandatory: "
               "VPNGATEWAY";
        QTest::newRow("disconnect without TUNDEV")
            << Variables { { "reason", "disconnect" } } << false << QStringList() << rejected
            << "When 'reason=disconnect' the following environment variables are mandatory: "
               "TUNIDX|TUNDEV";
        // This error does not start with configurationError, so reasons() does not ask for the
        // constructor line in the log here.
        QTest::newRow("attempt-reconnect is unexpected")
            << Variables { { "reason", "attempt-reconnect" } } << false << QStringList()
            << unexpected << "VpncScript Error: unexpected reason";

        // Values root's ip would act on: only this attempt's own may pass.
        QTest::newRow("another interface")
            << with(connectVariables(), "TUNDEV", "veth-lab") << false << QStringList() << rejected
            << "The interface is not this connection's own: veth-lab";
        QTest::newRow("another interface to take down")
            << with(connectVariables("disconnect"), "TUNDEV", "eth0") << false << QStringList()
            << rejected << "The interface is not this connection's own: eth0";
        QTest::newRow("another gateway")
            << with(connectVariables(), "VPNGATEWAY", "192.0.2.1") << false << QStringList()
            << rejected
            << "The gateway is not the server the connection was started with: 192.0.2.1";
        QTest::newRow("gateway not an address")
            << with(connectVariables("reconnecting"), "VPNGATEWAY", "-h") << false << QStringList()
            << rejected << "The gateway is not the server the connection was started with: -h";
        QTest::newRow("IPv6 tunnel address")
            << with(connectVariables(), "INTERNAL_IP4_ADDRESS", "2001:db8::2") << false
            << QStringList() << rejected
            << "The tunnel address is not an IPv4 address: 2001:db8::2";
        QTest::newRow("non-contiguous mask")
            << with(connectVariables(), "INTERNAL_IP4_NETMASK", "255.0.255.0") << false
            << QStringList() << rejected
            << "The net mask is not a contiguous IPv4 mask: 255.0.255.0";
    }

    void reasons()
    {
        // The alias is needed here: QFETCH is a macro, and the comma in QMap<QString, QString>
        // would split its argument.
        QFETCH(Variables, variables);
        QFETCH(bool, result);
        QFETCH(QStringList, steps);
        QFETCH(QString, error);
        QFETCH(QString, logLine);
        ScriptOs os;
        LogCapture log;
        const Run outcome = run(os, environmentOf(variables));
        QCOMPARE(outcome.result, result);
        os.calls.removeAll("cleanup tun"); // the interface going away
        // For a rejected row steps is empty, so this checks that the run ended before an OS step
        // was taken, not only that it returned false.
        QCOMPARE(os.calls, steps);
        QCOMPARE(outcome.errors, error.isEmpty() ? QStringList() : QStringList { error });
        QVERIFY2(log.lines().contains(logLine), qPrintable(log.text()));
        if (error.startsWith(configurationError))
            QVERIFY(log.lines().contains("Error executing vpnc-script: VpncScript::constructor"));
    }

    // The program must not be told the network is set up when it is not.
    void failedStepFailsTheRun_data()
    {
        QTest::addColumn<Variables>("variables");
        QTest::addColumn<QString>("failing");
        QTest::newRow("gateway route") << connectVariables() << "protect 198.51.100.10";
        QTest::newRow("routes through the tunnel")
            << connectVariables() << "routes dev kelvoran-oc";
        // The "release" step before it succeeds, so only laying the route again fails.
        QTest::newRow("gateway route again")
            << connectVariables("reconnecting") << "protect 198.51.100.10";
        QTest::newRow("device on disconnect")
            << connectVariables("disconnect") << "release dev kelvoran-oc";
    }

    void failedStepFailsTheRun()
    {
        QFETCH(Variables, variables);
        QFETCH(QString, failing);
        ScriptOs os;
        os.failing = failing;
        QCOMPARE(run(os, environmentOf(variables)).result, false);
        // The same variables without a failing step must succeed, which ties the false above to
        // the failed step and not to the input.
        ScriptOs control;
        QCOMPARE(run(control, environmentOf(variables)).result, true);
    }

    void cleanupAfterProgramEnd_data()
    {
        QTest::addColumn<Variables>("variables");
        QTest::addColumn<QStringList>("steps");
        // A plain "disconnect" without TUNDEV is rejected with an error, as reasons_data() shows.
        // The cleanup has to accept this environment, return true and stay silent.
        QTest::newRow("after a failed login: nothing configured, no error")
            << Variables { { "reason", "pre-init" } } << QStringList();
        QTest::newRow("after connecting: everything removed")
            << connectVariables() << disconnectSteps;
    }

    void cleanupAfterProgramEnd()
    {
        QFETCH(Variables, variables);
        QFETCH(QStringList, steps);
        ScriptOs os;
        RecordingFrontend frontend;
        QSharedPointer<VpnInterface> tun(new LinuxTunInterface(&os));
        // Not passed through run(), because the cleanup changes the environment: reason goes in as
        // "pre-init" or "connect" and is read back below as "disconnect".
        UpDownEnvironment environment = environmentOf(variables);
        LogCapture log;
        QVERIFY(runVpncScriptCleanup(&os, tun, QSharedPointer<NullConnectionParameters>::create(),
            &frontend, environment, gateway));
        os.calls.removeAll("cleanup tun"); // the interface going away
        QCOMPARE(os.calls, steps);
        QCOMPARE(frontend.calls.size(), 0);
        QCOMPARE(environment.variables().value("reason"), QString("disconnect"));
    }
};

KELVORAN_TEST_MAIN(TestVpncScript)
#include "tst_vpncscript.moc"
