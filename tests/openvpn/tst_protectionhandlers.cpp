/*
 * Runs the DNS handler and the firewall handler through the events of a connection and compares
 * what reaches the machine. The DNS tests use the real DnsStack over a recording OS layer, while
 * the interface, guards, command and tunnel are doubles. Within a test they write into one call
 * list, which shows the order between DNS changes, guards and the stop of the tunnel. Tables name
 * events as text, and environmentOf(), stateNamed() and deliver() turn them into handler calls.
 * The DNS tests put the "start" layer on the stack before the handler sees an event.
 */
#include "LogCapture.h"
#include "RecordingOsAbstraction.h"
#include "RecordingPeers.h"
#include "TemporaryHome.h"
#include "TestMain.h"

#include "events/AbstractManagementSocket.h"
#include "events/AbstractVpnCommand.h"
#include "events/OpenVpnState.h"
#include "events/UpDownEnvironment.h"
#include "openvpn/DnsHandler.h"
#include "openvpn/FireWallHandler.h"
#include "protection/DnsStack.h"
#include "protection/SavedDnsLayers.h"
#include "settings/BackendSettings.h"
#include "settings/DnsPreferenceAction.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <functional>

using kelvoran::test::LogCapture;
using kelvoran::test::noParameters;
using kelvoran::test::TemporaryHome;

namespace {

// A guard that writes down its end in the shared call list.
class RecordedGuard : public OutsideDnsBlokerAbstract, public LanBlokerAbstract {
public:
    // The text is fixed when the guard is made, so "gone" names the device and server it was made
    // for, even after the interface has got new ones. Deriving from both blocker types lets one
    // class serve as DNS and LAN guard.
    RecordedGuard(const QString &kind, QStringList *calls) : m_kind(kind), m_calls(calls)
    {
        m_calls->append(m_kind + " made");
    }
    ~RecordedGuard() override { m_calls->append(m_kind + " gone"); }

private:
    QString m_kind;
    QStringList *m_calls;
};

// Hands out guards for the device and remote it knows at that moment and
// counts the ones alive; "null guards" stands for missing firewall tools.
class GuardingInterface : public RecordingVpnInterface {
public:
    // The base keeps the name tun9 whatever setInterfaceName() says. Expected DNS lines therefore
    // read "interface tun9", while guards carry the device from the up event, such as tun3.
    explicit GuardingInterface(QStringList *calls)
        : RecordingVpnInterface("tun9", calls), m_calls(calls)
    {
    }
    void setInterfaceName(const QString &name) override
    {
        m_device = name;
        m_calls->append("name " + name);
    }
    void setRemote(const Remote &remote) override { m_remote = remote.host(); }
    QSharedPointer<OutsideDnsBlokerAbstract> createOutsideDnsBlocker() override
    {
        // Returns null without a line in the list, so with missing tools the calls show nothing
        // and dnsBlockerSetting has to count log lines.
        if (nullGuards)
            return {};
        return QSharedPointer<RecordedGuard>::create("dns blocker " + m_device, m_calls);
    }
    QSharedPointer<LanBlokerAbstract> createLanBlocker() override
    {
        if (nullGuards)
            return {};
        return QSharedPointer<RecordedGuard>::create(
            "lan guard " + m_device + " " + m_remote, m_calls);
    }

    bool nullGuards = false;

private:
    QStringList *m_calls;
    QString m_device;
    QString m_remote;
};

class RecordingCommand : public AbstractVpnCommand {
public:
    explicit RecordingCommand(QStringList *calls) : m_calls(calls) { }
    bool isIpv6ProtectionRequired() const override { return false; }
    void start(QProcess &) override { }
    void enableUpDownNotification() override { m_calls->append("up-down on"); }

private:
    QStringList *m_calls;
};

// A tunnel that writes down its stop in the shared call list.
class RecordingTunnel : public AbstractManagementSocket {
public:
    explicit RecordingTunnel(QStringList *calls) : m_calls(calls) { }
    void startVPN() override { }
    bool isRunning() const override { return true; }
    void sendSigTerm() override { m_calls->append("sigterm"); }
    void sendUsernamePassword(const QString &, const QString &) override { }

private:
    QStringList *m_calls;
};

// "up tun3 DNS 198.51.100.53, DNS 198.51.100.54": an up event of the device
// with those pushed options; "down tun3" likewise.
UpDownEnvironment environmentOf(const QString &event)
{
    UpDownEnvironment environment;
    const QString rest = event.section(' ', 1);
    const QString device = rest.section(' ', 0, 0);
    environment.addVariable("dev=" + device);
    const QString options = rest.section(' ', 1);
    int number = 0;
    // Options end at a comma with a space, so an option may itself hold spaces. Skipping empty
    // parts makes "up tun3" add no option, and counting from 1 without gaps keeps the options
    // readable, since reading stops at the first missing number.
    for (const QString &option : options.split(", ", Qt::SkipEmptyParts))
        environment.addVariable(
            QStringLiteral("foreign_option_%1=dhcp-option %2").arg(++number).arg(option));
    return environment;
}

// An unknown name ends the program through qFatal(), which doesn't return, so a misspelled event
// in a table can't pass as some other state.
OpenVpnState stateNamed(const QString &name)
{
    if (name == "CONNECTED")
        return OpenVpnState::connected("SUCCESS", "198.51.100.2", "198.51.100.10");
    if (name == "RECONNECTING")
        return OpenVpnState::reconnecting("ping-restart");
    if (name == "EXITING")
        return OpenVpnState::exiting();
    qFatal("Unknown state %s", qPrintable(name));
}

// Delivers one event, named as the tables name them, to a handler.
void deliver(NullHandler &handler, const QString &event, QStringList *calls)
{
    // The refusal is a flag on the command and not a call, so it is asked for after the handler
    // has run and written as the last call of the step.
    if (event == "prepare") {
        RecordingCommand command(calls);
        handler.onOpenVpnPrepareArguments(command);
        if (command.isStartRefused())
            calls->append("start refused");
    } else if (event.startsWith("up ")) {
        UpDownEnvironment environment = environmentOf(event);
        handler.onUp(environment);
    } else if (event.startsWith("down ")) {
        UpDownEnvironment environment = environmentOf(event);
        handler.onDown(environment);
    } else if (event == "failedToStart") {
        handler.onOpenVpnFailedToStart();
    } else if (event == "terminated") {
        handler.onOpenVpnTerminated();
    } else {
        OpenVpnState state = stateNamed(event);
        handler.onState(state);
    }
}

// Read through SavedDnsLayers and not from the stack object, so the tests see what was written
// down, lowest layer first.
QStringList storedLayers()
{
    return SavedDnsLayers::read();
}

} // namespace

// The DNS and firewall handlers over the real DNS stack, with an OS layer and
// an interface that record what reaches the machine.
class TestProtectionHandlers : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_home = std::make_unique<TemporaryHome>();
        SavedDnsLayers::write({});
    }
    void cleanup() { m_home.reset(); }

    // Each step: the event, then "calls it causes | stored layers". The
    // layers of unsavable keep no copy: the stack refuses them.
    void dnsSequence_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("unsavable");

        // The blocker is tied to the state and the layer to the down event: RECONNECTING drops the
        // blocker and keeps the tunnel's servers, while down restores the servers and leaves the
        // blocker in place until the end.
        QTest::newRow("a connection with a reconnect") << QStringList {
            "prepare => save beforeConnect, set beforeConnect, up-down on | start beforeConnect",
            "up tun3 DNS 198.51.100.53, DNS 198.51.100.54 => name tun3, save afterConnect, "
            "interface tun9 "
            "afterConnect 198.51.100.53 198.51.100.54 | start beforeConnect afterConnect",
            "CONNECTED => dns blocker tun3 made | start beforeConnect afterConnect",
            "RECONNECTING => dns blocker tun3 gone | start beforeConnect afterConnect",
            "CONNECTED => dns blocker tun3 made | start beforeConnect afterConnect",
            "down tun3 => restore afterConnect | start beforeConnect",
            "terminated => restore beforeConnect, dns blocker tun3 gone | start",
        } << QStringList();
        // Without a down event the end has two layers to undo and goes from the top: afterConnect
        // first, then beforeConnect. The blocker goes last, so outside DNS stays blocked while the
        // servers change. The second CONNECTED makes no second blocker.
        QTest::newRow("ended while up, without a down report") << QStringList {
            "prepare => save beforeConnect, set beforeConnect, up-down on | start beforeConnect",
            "up tun3 DNS 198.51.100.53 => name tun3, save afterConnect, interface tun9 "
            "afterConnect "
            "198.51.100.53 | start beforeConnect afterConnect",
            "CONNECTED => dns blocker tun3 made | start beforeConnect afterConnect",
            "CONNECTED =>  | start beforeConnect afterConnect",
            "terminated => restore afterConnect, restore beforeConnect, dns blocker tun3 "
            "gone | start",
        } << QStringList();
        QTest::newRow("a failed start") << QStringList {
            "prepare => save beforeConnect, set beforeConnect, up-down on | start beforeConnect",
            "failedToStart => restore beforeConnect | start",
        } << QStringList();
        QTest::newRow("a second up replaces the first") << QStringList {
            "prepare => save beforeConnect, set beforeConnect, up-down on | start beforeConnect",
            "up tun3 DNS 198.51.100.53 => name tun3, save afterConnect, interface tun9 "
            "afterConnect "
            "198.51.100.53 | start beforeConnect afterConnect",
            "up tun4 DNS 198.51.100.54 => name tun4, restore afterConnect, save afterConnect, "
            "interface tun9 "
            "afterConnect 198.51.100.54 | start beforeConnect afterConnect",
            "EXITING =>  | start beforeConnect afterConnect",
            "terminated => restore afterConnect, restore beforeConnect | start",
        } << QStringList();
        // The servers before connecting could not be undone: no program starts.
        QTest::newRow("no copy before connecting refuses the start") << QStringList {
            "prepare => unsaved beforeConnect, start refused | start",
            "failedToStart =>  | start",
        } << QStringList { "beforeConnect" };
        // The tunnel's servers could not be undone: the tunnel is stopped
        // rather than left up with the servers before connecting.
        QTest::newRow("no copy once up stops the tunnel") << QStringList {
            "prepare => save beforeConnect, set beforeConnect, up-down on | start beforeConnect",
            "up tun3 DNS 198.51.100.53 => name tun3, unsaved afterConnect, sigterm | start "
            "beforeConnect",
            "terminated => restore beforeConnect | start",
        } << QStringList { "afterConnect" };
    }

    void dnsSequence()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, unsavable);
        {
            BackendSettings settings;
            settings.setDnsActionBeforeConnect(DnsPreferenceAction::none());
            settings.setDnsActionAfterConnect(DnsPreferenceAction::pushedDns());
        }
        RecordingOsAbstraction os;
        DnsStack stack(&os, 3600000);
        // Gives the stack its lowest layer, which the sequences expect to stay to the end. Its own
        // calls are cleared before the first step.
        stack.pushStart({});
        for (const QString &layer : unsavable)
            os.unsavable.insert(layer, "cannot write the copy");
        QSignalSpy reports(&os, &OsAbstraction::errorMessage);
        auto interface = QSharedPointer<GuardingInterface>::create(&os.calls);
        RecordingTunnel tunnel(&os.calls);
        LogCapture log;
        {
            DnsHandler handler(interface, stack, tunnel, true);
            for (const QString &step : steps) {
                const QString event = step.section(" => ", 0, 0);
                // Both separators are matched with their spaces. An event without calls is written
                // with two spaces after the arrow: the first belongs to the arrow, the second to
                // the bar. With one, the bar would not be found and the layers would be taken as
                // calls.
                const QString expectedCalls = step.section(" => ", 1).section(" | ", 0, 0);
                const QString expectedLayers = step.section(" | ", 1);
                os.calls.clear();
                deliver(handler, event, &os.calls);
                QCOMPARE(os.calls.join(", "), expectedCalls);
                QCOMPARE(storedLayers().join(' '), expectedLayers);
            }
            // Emptied before the handler goes out of scope. The sequences end with "terminated" or
            // "failedToStart", so its destructor has nothing left to undo, and the check after the
            // scope expects no call.
            os.calls.clear();
        }
        QCOMPARE(os.calls, QStringList());
        // Each refusal told the user why.
        QCOMPARE(reports.size(), steps.filter("unsaved").size());
        // The filter minds case, so "Unblocking outside DNS" isn't counted. The expected number
        // comes from the steps: the first sequence makes a blocker twice and so needs two lines.
        const QStringList blockLines = log.lines().filter("Blocking outside DNS");
        QCOMPARE(blockLines.size(), steps.filter(QRegularExpression("blocker \\S+ made")).size());
    }

    // Which name servers the up event applies, and that a pushed option that
    // is no address never reaches the stack.
    void dnsServerChoice_data()
    {
        QTest::addColumn<bool>("adBlocking");
        QTest::addColumn<DnsPreferenceAction>("afterConnect");
        QTest::addColumn<QString>("up");
        QTest::addColumn<QString>("expected");

        const DnsPreferenceAction custom = DnsPreferenceAction::fromCustomEntry(DnsListEntry(
            "mine", QHostAddress("198.51.100.77"), QHostAddress("198.51.100.78"), true));
        const QString adBlocking = "interface tun9 afterConnect "
            + DnsPreferenceAction::adBlockingDns().nameServers().join(' ');
        const QString pushed = "up tun3 DNS 198.51.100.53, DOMAIN lab.example, DNS6 2001:db8::53";

        QTest::newRow("ad-blocking over pushed servers")
            << true << DnsPreferenceAction::pushedDns() << pushed << adBlocking;
        QTest::newRow("ad-blocking over None")
            << true << DnsPreferenceAction::none() << pushed << adBlocking;
        QTest::newRow("ad-blocking over a custom pair") << true << custom << pushed << adBlocking;
        // None and an empty push differ: here a layer is saved with no servers in it, while
        // "pushed, nothing pushed" makes no layer at all.
        QTest::newRow("None saves the state and changes nothing")
            << false << DnsPreferenceAction::none() << pushed << "interface tun9 afterConnect";
        QTest::newRow("a custom pair over pushed servers")
            << false << custom << pushed
            << "interface tun9 afterConnect 198.51.100.77 198.51.100.78";
        QTest::newRow("pushed servers in their order")
            << false << DnsPreferenceAction::pushedDns() << pushed
            << "interface tun9 afterConnect 198.51.100.53 2001:db8::53";
        QTest::newRow("pushed, nothing pushed: no layer")
            << false << DnsPreferenceAction::pushedDns() << "up tun3 DOMAIN lab.example"
            << "";
        QTest::newRow("pushed host names never reach the stack")
            << false << DnsPreferenceAction::pushedDns()
            << "up tun3 DNS resolver.lab.example, DNS 198.51.100.53, DNS 198.51.100.54;reboot"
            << "interface tun9 afterConnect 198.51.100.53";
        QTest::newRow("pushed, only a host name: no layer")
            << false << DnsPreferenceAction::pushedDns() << "up tun3 DNS resolver.lab.example"
            << "";
    }

    void dnsServerChoice()
    {
        QFETCH(bool, adBlocking);
        QFETCH(DnsPreferenceAction, afterConnect);
        QFETCH(QString, up);
        QFETCH(QString, expected);
        {
            BackendSettings settings;
            settings.setAdBlockingDnsPreferred(adBlocking);
            settings.setDnsActionAfterConnect(afterConnect);
        }
        RecordingOsAbstraction os;
        DnsStack stack(&os, 3600000);
        stack.pushStart({});
        // Takes the place of "prepare", which this test doesn't send: the stack has the two lower
        // layers before the up event adds the third.
        stack.pushBeforeConnect({});
        RecordingTunnel tunnel(&os.calls);
        DnsHandler handler(
            QSharedPointer<GuardingInterface>::create(&os.calls), stack, tunnel, true);
        os.calls.clear();
        deliver(handler, up, &os.calls);
        QCOMPARE(os.calls.filter(QRegularExpression("^interface")).join(", "), expected);
        QCOMPARE(storedLayers().contains("afterConnect"), !expected.isEmpty());

        os.calls.clear();
        LogCapture log;
        deliver(handler, "down tun3", &os.calls);
        // With no layer from the up event, down finds nothing to restore: no call reaches the OS
        // layer, and the stack logs that it holds no afterConnect. With one, down restores just
        // that layer.
        QCOMPARE(
            os.calls, expected.isEmpty() ? QStringList() : QStringList("restore afterConnect"));
        QCOMPARE(
            log.lines().contains("DnsStack does not contain \"afterConnect\""), expected.isEmpty());
        QCOMPARE(storedLayers(), QStringList({ "start", "beforeConnect" }));
    }

    // Without blocking no blocker is asked for and neither line is logged;
    // with it, an interface that makes none is asked again at the next CONNECTED.
    void dnsBlockerSetting_data()
    {
        QTest::addColumn<bool>("block");
        QTest::addColumn<bool>("nullGuards");
        QTest::addColumn<QStringList>("expectedCalls");
        QTest::addColumn<int>("blockLines");
        QTest::addColumn<int>("unblockLines");

        QTest::newRow("off") << false << false << QStringList() << 0 << 0;
        QTest::newRow("off, no firewall tools") << false << true << QStringList() << 0 << 0;
        // The second CONNECTED finds a blocker and logs nothing, so there is one blocking line.
        // Unblocking is logged twice though one blocker goes, so that line doesn't prove that a
        // blocker was held.
        QTest::newRow("on") << true << false
                            << QStringList { "dns blocker tun3 made", "dns blocker tun3 gone" } << 1
                            << 2;
        // Each CONNECTED asks again because no blocker came of the one before, so the blocking
        // line appears twice and the calls stay empty.
        QTest::newRow("on, no firewall tools") << true << true << QStringList() << 2 << 2;
    }

    void dnsBlockerSetting()
    {
        QFETCH(bool, block);
        QFETCH(bool, nullGuards);
        QFETCH(QStringList, expectedCalls);
        QFETCH(int, blockLines);
        QFETCH(int, unblockLines);

        RecordingOsAbstraction os;
        DnsStack stack(&os, 3600000);
        stack.pushStart({});
        auto interface = QSharedPointer<GuardingInterface>::create(&os.calls);
        interface->nullGuards = nullGuards;
        LogCapture log;
        {
            RecordingTunnel tunnel(&os.calls);
            DnsHandler handler(interface, stack, tunnel, block);
            for (const char *event : { "prepare", "up tun3", "CONNECTED", "CONNECTED",
                     "RECONNECTING", "down tun3", "terminated" })
                deliver(handler, event, &os.calls);
        }
        QCOMPARE(os.calls.filter("blocker"), expectedCalls);
        QCOMPARE(log.lines().filter("Blocking outside DNS").size(), blockLines);
        QCOMPARE(log.lines().filter("Unblocking outside DNS").size(), unblockLines);
    }

    // Armed when the tunnel is given its server, for the server alone until
    // the device is known; a reconnect keeps it and a new server replaces
    // it, each new guard in force before the old one goes, which stays until
    // CONNECTED has been reported; the end releases them all. Guards are
    // named "lan guard DEVICE SERVER".
    void firewallGuard_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("connect, reconnect on a new device and server, end")
            << QStringList { "remote 198.51.100.10", "up tun3", "CONNECTED", "CONNECTED",
                   "RECONNECTING", "remote 198.51.100.11", "up tun4", "CONNECTED", "down tun4",
                   "terminated" }
            << QStringList { "lan guard  198.51.100.10 made", "name tun3",
                   "lan guard tun3 198.51.100.10 made", "lan guard  198.51.100.10 gone",
                   "lan guard tun3 198.51.100.11 made", "name tun4",
                   "lan guard tun4 198.51.100.11 made", "lan guard tun3 198.51.100.10 gone",
                   "lan guard tun3 198.51.100.11 gone", "lan guard tun4 198.51.100.11 gone" };
        // Without CONNECTED the replaced guards pile up: three are held when the run ends, and
        // they go in the order they were made.
        QTest::newRow("replaced guards go at the end when nothing connects")
            << QStringList { "remote 198.51.100.10", "up tun3", "RECONNECTING",
                   "remote 198.51.100.11", "terminated" }
            << QStringList { "lan guard  198.51.100.10 made", "name tun3",
                   "lan guard tun3 198.51.100.10 made", "lan guard tun3 198.51.100.11 made",
                   "lan guard  198.51.100.10 gone", "lan guard tun3 198.51.100.10 gone",
                   "lan guard tun3 198.51.100.11 gone" };
        // Server and device are the same as before, so neither the second remote nor the second up
        // makes a guard; the repeated "name tun3" is the one trace of them.
        QTest::newRow("the same server after a reconnect keeps the guard")
            << QStringList { "remote 198.51.100.10", "up tun3", "CONNECTED", "RECONNECTING",
                   "remote 198.51.100.10", "up tun3", "CONNECTED", "EXITING" }
            << QStringList { "lan guard  198.51.100.10 made", "name tun3",
                   "lan guard tun3 198.51.100.10 made", "lan guard  198.51.100.10 gone",
                   "name tun3", "lan guard tun3 198.51.100.10 gone" };
        // With no up event the first guard was made without a device. The first CONNECTED makes a
        // new one in its place and then drops it; the second finds the guard already renewed and
        // makes none. Both carry the same text because the device stays empty.
        QTest::newRow("no device before CONNECTED, as WireGuard")
            << QStringList { "remote 198.51.100.10", "CONNECTED", "CONNECTED", "terminated" }
            << QStringList { "lan guard  198.51.100.10 made", "lan guard  198.51.100.10 made",
                   "lan guard  198.51.100.10 gone", "lan guard  198.51.100.10 gone" };
        QTest::newRow("ends before the device")
            << QStringList { "remote 198.51.100.10", "RECONNECTING", "terminated" }
            << QStringList { "lan guard  198.51.100.10 made", "lan guard  198.51.100.10 gone" };
        QTest::newRow("fails to start") << QStringList { "failedToStart" } << QStringList();
        QTest::newRow("a failure after CONNECTED")
            << QStringList { "remote 198.51.100.10", "up tun3", "CONNECTED", "failedToStart" }
            << QStringList { "lan guard  198.51.100.10 made", "name tun3",
                   "lan guard tun3 198.51.100.10 made", "lan guard  198.51.100.10 gone",
                   "lan guard tun3 198.51.100.10 gone" };
        QTest::newRow("released with the handler")
            << QStringList { "remote 198.51.100.10", "up tun3", "CONNECTED", "EXITING" }
            << QStringList { "lan guard  198.51.100.10 made", "name tun3",
                   "lan guard tun3 198.51.100.10 made", "lan guard  198.51.100.10 gone",
                   "lan guard tun3 198.51.100.10 gone" };
    }

    void firewallGuard()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, expected);

        QStringList calls;
        auto interface = QSharedPointer<GuardingInterface>::create(&calls);
        {
            FireWallHandler handler(interface, noParameters());
            for (const QString &event : events) {
                if (event.startsWith("remote ")) {
                    // The tunnel manager's handler, before this one, gives
                    // the interface its remote.
                    Remote remote(event.section(' ', 1), 1194, "udp");
                    // Has to come before onRemote(): a guard takes its server from the interface
                    // when it is made, so the other order would arm it for the previous one.
                    interface->setRemote(remote);
                    handler.onRemote(remote);
                    continue;
                }
                deliver(handler, event, &calls);
                // The replaced guards go on the event loop's next turn.
                QCoreApplication::processEvents();
            }
        }
        // Compared after the handler is gone, so guards released by its destructor count as well.
        // For the rows that end with EXITING the list doesn't tell whether the state or the
        // destructor released them.
        QCOMPARE(calls, expected);
    }

    void firewallRetriesWithoutTools()
    {
        QStringList calls;
        auto interface = QSharedPointer<GuardingInterface>::create(&calls);
        // Three chances pass without a guard: the server, the up event and the first CONNECTED.
        // The next CONNECTED has to make up for them with the device and server known by then, and
        // the last makes no second guard.
        interface->nullGuards = true;
        FireWallHandler handler(interface, noParameters());
        Remote remote("198.51.100.10", 1194, "udp");
        interface->setRemote(remote);
        handler.onRemote(remote);
        deliver(handler, "up tun3", &calls);
        deliver(handler, "CONNECTED", &calls);
        interface->nullGuards = false;
        deliver(handler, "CONNECTED", &calls);
        deliver(handler, "CONNECTED", &calls);
        QCOMPARE(calls, QStringList({ "name tun3", "lan guard tun3 198.51.100.10 made" }));
    }

private:
    std::unique_ptr<TemporaryHome> m_home;
};

KELVORAN_TEST_MAIN(TestProtectionHandlers)
#include "tst_protectionhandlers.moc"
