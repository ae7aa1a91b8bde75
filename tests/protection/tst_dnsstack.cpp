// The DNS stack and its guard against a recording OS layer: which layers are
// saved, applied and restored in which order, what the settings keep for the
// clean-up after a crash, and when the guard compares.
#include "FullTmpfs.h"
#include "LogCapture.h"
#include "RecordingOsAbstraction.h"
#include "TestMain.h"

#include "os/linux/RootStateDirectory.h"
#include "protection/DnsGuard.h"
#include "protection/DnsStack.h"
#include "protection/NullDnsExecuter.h"
#include "protection/SavedDnsLayers.h"
#include "settings/BackendSettings.h"
#include "settings/DnsListEntry.h"
#include "settings/DnsPreferenceAction.h"

#include <QtTest>
#include <cerrno>
#include <cstring>
#include <memory>

using kelvoran::test::FullTmpfs;
using kelvoran::test::LogCapture;

namespace {

// Compared with whole log lines, so the text must match to the last character.
const QString warning = QStringLiteral("Warning: DNS values are not what they should be!");
// The recording layer hands this text back as the reason for a refused save, and the test then
// looks for it at the end of the user's message. No such file is touched.
const QString copyProblem
    = QStringLiteral("cannot write /var/lib/kelvoran/.resolv-conf.x: No space left on device");
const QString nullExecuterLine = QStringLiteral(
    "DNS values will not be changed, this implementation is only for logging purpose!");

// Reads the stored record and not the stack's own list, so it gives what a later run would find
// after a crash.
QStringList storedStack()
{
    return SavedDnsLayers::read();
}

// What popping every one of the layers restores, top first.
QStringList restoresOf(const QStringList &layers)
{
    // For "start", "beforeConnect" this gives "restore beforeConnect", "restore start". An empty
    // list starts the index at -1, so the loop is skipped and nothing is expected.
    QStringList restores;
    for (int index = layers.size() - 1; index >= 0; --index)
        restores.append("restore " + layers.at(index));
    return restores;
}

// Keeps the order of the texts, which matters because the guard compares the servers in order.
QList<QHostAddress> addresses(const QStringList &texts)
{
    QList<QHostAddress> result;
    for (const QString &text : texts)
        result.append(QHostAddress(text));
    return result;
}

class RecordingExecuter : public DnsExecuter {
public:
    void execute(QSharedPointer<VpnInterface> vpnInterface, const QStringList &servers) override
    {
        calls.append(vpnInterface->interfaceName() + ' ' + servers.join(','));
    }
    QStringList calls;
};

} // namespace

class TestDnsStack : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // The record and the start action live in the settings and outlast a test, so both are
        // reset before each test and each data row. Without a start action, a rebuilt "start"
        // layer carries no servers.
        SavedDnsLayers::write({});
        BackendSettings settings;
        settings.setDnsActionOnStart(DnsPreferenceAction::none());
    }

    // A whole connection: each push saves and applies its layer, each pop
    // restores down to its layer, and the settings follow every step.
    void connectionRunsThroughTheLayers()
    {
        RecordingOsAbstraction os;
        DnsStack stack(&os);
        // The interface writes into the same list as the OS layer, so the order between their
        // calls can be checked as well.
        QSharedPointer<VpnInterface> tun(new RecordingVpnInterface("tun0", &os.calls));

        // The calls are those of this step alone, while the stored list is the whole record after
        // it.
        struct Step {
            std::function<void()> action;
            QStringList calls;
            QStringList stored;
        };
        // The steps share one stack and build on each other, so moving or removing one changes
        // what the later ones must expect.
        const QList<Step> steps {
            { [&] { stack.pushStart({}); }, { "save start", "set start" }, { "start" } },
            { [&] { stack.pushBeforeConnect({ "192.0.2.1" }); },
                { "save beforeConnect", "set beforeConnect 192.0.2.1" },
                { "start", "beforeConnect" } },
            { [&] {
                 // Unlike the pushes before it, this goes through the interface of the tunnel: the
                 // layer is saved by the OS layer, but its servers are set on tun0.
                 stack.execute(tun, { "198.51.100.1", "2001:db8::1" });
             },
                { "save afterConnect", "interface tun0 afterConnect 198.51.100.1 2001:db8::1" },
                { "start", "beforeConnect", "afterConnect" } },
            // A reconnection: back to the state before the VPN's servers, then again.
            { [&] { stack.execute(tun, { "198.51.100.2" }); },
                { "restore afterConnect", "save afterConnect",
                    "interface tun0 afterConnect 198.51.100.2" },
                { "start", "beforeConnect", "afterConnect" } },
            { [&] { stack.popTo("afterConnect"); }, { "restore afterConnect" },
                { "start", "beforeConnect" } },
            { [&] { stack.popTo("beforeConnect"); }, { "restore beforeConnect" }, { "start" } },
            { [&] { stack.popTo("start"); }, { "restore start" }, {} },
        };
        for (int index = 0; index < steps.size(); ++index) {
            os.calls.clear();
            steps[index].action();
            // The step's index serves as the message, because a bare comparison inside the loop
            // would not say which step failed.
            QVERIFY2(os.calls == steps[index].calls, qPrintable(QString::number(index)));
            QVERIFY2(storedStack() == steps[index].stored, qPrintable(QString::number(index)));
        }
    }

    // A layer on record always has its own saved state, and a change its
    // layer on record: a crash between any two steps then leaves nothing for
    // the clean-up to restore from an earlier run, nor a change it misses.
    void eachLayerIsSavedThenRecordedThenChanged()
    {
        // Notes the record as it stands at the moment of each call, before the base class notes
        // the call itself. Each pair of entries in the expected list therefore shows what a crash
        // just before that call would leave behind.
        class CheckingOs : public RecordingOsAbstraction {
        public:
            bool saveNameServers(const QString &layer, QString *problem) override
            {
                calls.append("stored " + storedStack().join(','));
                return RecordingOsAbstraction::saveNameServers(layer, problem);
            }
            void setNameServersToUpInterfaces(
                const QString &layer, const QStringList &servers) override
            {
                calls.append("stored " + storedStack().join(','));
                RecordingOsAbstraction::setNameServersToUpInterfaces(layer, servers);
            }
        };
        // Does the same for servers set on the tunnel, which do not pass through the OS layer's
        // own setter.
        class CheckingTun : public RecordingVpnInterface {
        public:
            using RecordingVpnInterface::RecordingVpnInterface;
            void setNameServers(const QString &layer, const QStringList &servers) override
            {
                calls->append("stored " + storedStack().join(','));
                RecordingVpnInterface::setNameServers(layer, servers);
            }
            QStringList *calls = nullptr;
        };

        CheckingOs os;
        DnsStack stack(&os);
        QSharedPointer<CheckingTun> tun(new CheckingTun("tun0", &os.calls));
        // Must be set before the tunnel is used: the override writes through this pointer without
        // checking it.
        tun->calls = &os.calls;
        stack.pushStart({});
        stack.pushBeforeConnect({ "192.0.2.53" });
        stack.execute(tun, { "198.51.100.53" });
        // "stored " with nothing after it is the empty record. While "start" is being saved it is
        // not yet on record, and by the time its servers are set it is: save, record, change. The
        // same order repeats for the other two layers, with the record growing by one name each
        // time.
        QCOMPARE(os.calls,
            QStringList({ "stored ", "save start", "stored start", "set start", "stored start",
                "save beforeConnect", "stored start,beforeConnect", "set beforeConnect 192.0.2.53",
                "stored start,beforeConnect", "save afterConnect",
                "stored start,beforeConnect,afterConnect",
                "interface tun0 afterConnect 198.51.100.53" }));
    }

    // A layer whose saved state, or its place on the list, cannot be kept
    // changes nothing and is not on record: nothing could put the machine
    // back after it. The user learns why, and the layers below stay.
    void refusedLayerChangesNothing_data()
    {
        QTest::addColumn<QStringList>("layers");
        QTest::addColumn<QString>("layer");
        // The list's record cannot be written, else the layer's copy.
        QTest::addColumn<bool>("listUnwritable");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("why");

        // The system's own text for a full disk, taken at run time because it depends on the
        // locale.
        const QString full = QString::fromLocal8Bit(std::strerror(ENOSPC));
        const QStringList tunnelUp { "start", "beforeConnect", "afterConnect" };
        QTest::newRow("start, no copy")
            << QStringList {} << "start" << false << QStringList { "unsaved start" } << copyProblem;
        QTest::newRow("before connecting, no copy")
            << QStringList { "start" } << "beforeConnect" << false
            << QStringList { "unsaved beforeConnect" } << copyProblem;
        QTest::newRow("tunnel up, no copy")
            << QStringList { "start", "beforeConnect" } << "afterConnect" << false
            << QStringList { "unsaved afterConnect" } << copyProblem;
        // The layer is already on the stack, so pushing it again first restores the old one. The
        // refusal that follows leaves the two lower layers and no tunnel layer.
        QTest::newRow("tunnel up again, no copy")
            << tunnelUp << "afterConnect" << false
            << QStringList { "restore afterConnect", "unsaved afterConnect" } << copyProblem;
        // Here the copy succeeds and the record fails afterwards, so the calls end with the save,
        // and no servers are set.
        QTest::newRow("start, no room for the list")
            << QStringList {} << "start" << true << QStringList { "save start" } << full;
        QTest::newRow("tunnel up, no room for the list")
            << QStringList { "start", "beforeConnect" } << "afterConnect" << true
            << QStringList { "save afterConnect" } << full;
    }

    void refusedLayerChangesNothing()
    {
        QFETCH(QStringList, layers);
        QFETCH(QString, layer);
        QFETCH(bool, listUnwritable);
        QFETCH(QStringList, calls);
        QFETCH(QString, why);
        // The record and the stack start out equal. This has to happen before the full file system
        // is put in place, as the record could not be written after that.
        QVERIFY(SavedDnsLayers::write(layers));
        RecordingOsAbstraction os;
        DnsStack stack(&os);
        stack.setStack(layers);
        QSharedPointer<VpnInterface> tun(new RecordingVpnInterface("tun0", &os.calls));
        std::unique_ptr<FullTmpfs> full;
        if (listUnwritable) {
            // As long as this object stands, the directory that holds the record has no room left.
            full = std::make_unique<FullTmpfs>(
                RootStateDirectory::path(RootStateDirectory::Kind::Persistent));
            QVERIFY2(full->isFull(), qPrintable(full->failure()));
        } else {
            // Refuses the save of this one layer, with the given text as the reason.
            os.unsavable.insert(layer, copyProblem);
        }
        QSignalSpy reports(&os, &OsAbstraction::errorMessage);

        // push() is called directly because its result tells whether the layer was taken. One call
        // covers all three layers, although the tunnel matters just for "afterConnect".
        QVERIFY(!stack.push(tun, layer, { "192.0.2.53" }));
        // Dropped before the record is read back and before popAll() has to write it. In the rows
        // without a full disk the pointer is null and this does nothing.
        full.reset();
        QCOMPARE(os.calls, calls);
        // What stood below the layer stands, on record and in the stack.
        QStringList below = layers;
        // For the row that pushes the tunnel layer again, the three layers shrink to "start" and
        // "beforeConnect"; in the other rows the refused layer was not in the list to begin with.
        below.removeAll(layer);
        QCOMPARE(storedStack(), below);
        // One report for one refused layer, with a fixed introduction first and the underlying
        // reason at the end.
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0][0].toString(), QString("Could not set NameServers"));
        const QString reason = reports[0][1].toString();
        QVERIFY2(reason.startsWith("could not keep a copy of the system's name-server settings: ")
                && reason.endsWith(why),
            qPrintable(reason));
        os.calls.clear();
        // Popping shows what the stack itself holds. A refused layer still on it would add a
        // restore without a matching copy.
        stack.popAll();
        QCOMPARE(os.calls, restoresOf(below));
    }

    // The user's permanent choice is made even when the new "start" layer
    // cannot be kept; the user learns that it could not, and the next
    // choice is not refused for want of a "start": no connection is up.
    void systemNameServersStayWhenTheNewStartIsRefused()
    {
        BackendSettings settings;
        RecordingOsAbstraction os;
        DnsStack stack(&os);
        stack.setStack({ "start" });
        os.unsavable.insert("start", copyProblem);
        QSignalSpy reports(&os, &OsAbstraction::errorMessage);
        // The result is true although the new "start" is refused: it tells whether the system's
        // servers were changed, and the lost layer is reported separately.
        QVERIFY(stack.setSystemNameServers(
            settings, DnsListEntry("Mine", QHostAddress("9.9.9.9"), QHostAddress(), true)));
        QCOMPARE(os.calls, QStringList({ "restore start", "system 9.9.9.9", "unsaved start" }));
        QCOMPARE(storedStack(), QStringList());
        QCOMPARE(reports.size(), 1);
        os.calls.clear();
        QVERIFY(stack.setSystemNameServers(settings, DnsListEntry::automaticDhcp()));
        // No "restore start" this time, because the stack is empty after the refusal. An empty
        // stack is accepted just like one that holds "start" alone.
        QCOMPARE(os.calls, QStringList({ "dhcp", "unsaved start" }));
        QCOMPARE(reports.size(), 2);
    }

    void pushingALowerLayerAgainPopsEverythingAbove()
    {
        RecordingOsAbstraction os;
        DnsStack stack(&os);
        // setStack() makes no OS calls and leaves the stored record alone, so the calls below come
        // from the push, and the record checked at the end was written by it as a whole list.
        stack.setStack({ "start", "beforeConnect", "afterConnect" });
        stack.pushBeforeConnect({ "192.0.2.9" });
        // Layers come off top first, including the old "beforeConnect" itself, so the new copy is
        // taken from the state above "start" and not from the servers of the layer it replaces.
        QCOMPARE(os.calls,
            QStringList({ "restore afterConnect", "restore beforeConnect", "save beforeConnect",
                "set beforeConnect 192.0.2.9" }));
        QCOMPARE(storedStack(), QStringList({ "start", "beforeConnect" }));
    }

    // Pops of what is not there change nothing and write nothing.
    void popOfAnAbsentLayerDoesNothing_data()
    {
        QTest::addColumn<QStringList>("layers");
        QTest::addColumn<QString>("layer");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("layer not on the stack") << QStringList { "start" } << "afterConnect"
                                                << "DnsStack does not contain \"afterConnect\"";
        QTest::newRow("empty stack") << QStringList {} << "start"
                                     << "DnsStack empty!";
    }

    void popOfAnAbsentLayerDoesNothing()
    {
        QFETCH(QStringList, layers);
        QFETCH(QString, layer);
        QFETCH(QString, logLine);
        // What the record holds must survive: it may be another run's.
        SavedDnsLayers::write({ "start", "beforeConnect" });
        RecordingOsAbstraction os;
        DnsStack stack(&os);
        stack.setStack(layers);
        LogCapture log;
        // The wanted layer is missing here, and the next two lines repeat the check for popAll()
        // on an empty stack. Neither may clear the record, which differs from the stack on
        // purpose.
        stack.popTo(layer);
        stack.setStack({});
        stack.popAll();
        QCOMPARE(os.calls, QStringList());
        QCOMPARE(storedStack(), QStringList({ "start", "beforeConnect" }));
        QVERIFY2(log.lines().contains(logLine), qPrintable(log.text()));
    }

    // After a crash with a tunnel up, the stored layers are popped top down.
    void recoveryPopsWhatACrashedRunLeft()
    {
        SavedDnsLayers::write({ "start", "beforeConnect", "afterConnect" });
        RecordingOsAbstraction os;
        DnsStack stack(&os);
        // A new stack knows nothing of the earlier run, so the record has to be handed to it
        // before popAll() can restore anything.
        stack.setStack(storedStack());
        stack.popAll();
        QCOMPARE(os.calls,
            QStringList({ "restore afterConnect", "restore beforeConnect", "restore start" }));
        // The emptied record keeps a further start from restoring the same layers again.
        QCOMPARE(storedStack(), QStringList());
    }

    void systemNameServersReplaceTheStartLayer_data()
    {
        QTest::addColumn<DnsListEntry>("entry");
        QTest::addColumn<QString>("systemCall");
        QTest::newRow("two addresses")
            << DnsListEntry("Mine", QHostAddress("9.9.9.9"), QHostAddress("149.112.112.112"), true)
            << "system 9.9.9.9 149.112.112.112";
        // The null second address is left out of the call and not passed on as an empty server.
        QTest::newRow("second address null") << DnsListEntry("Mine", QHostAddress("9.9.9.9"),
            QHostAddress(), true) << "system 9.9.9.9";
        // An entry without addresses still sets an empty list of system servers. The switch to
        // DHCP depends on the entry being the DHCP one, not on its having no address.
        QTest::newRow("no address, not the DHCP entry")
            << DnsListEntry("Mine", QHostAddress(), QHostAddress(), true) << "system";
        QTest::newRow("DHCP entry") << DnsListEntry::automaticDhcp() << "dhcp";
    }

    void systemNameServersReplaceTheStartLayer()
    {
        QFETCH(DnsListEntry, entry);
        QFETCH(QString, systemCall);
        BackendSettings settings;
        settings.setDnsActionOnStart(DnsPreferenceAction::fromCustomEntry(
            DnsListEntry("Start", QHostAddress("1.1.1.1"), QHostAddress(), true)));
        RecordingOsAbstraction os;
        DnsStack stack(&os);
        stack.setStack({ "start" });
        LogCapture log;
        QVERIFY(stack.setSystemNameServers(settings, entry));
        // The old "start" comes off first, since restoring it later would overwrite the user's
        // choice. The new copy is taken after the change, so a later restore of "start" leads back
        // to that choice.
        QCOMPARE(os.calls,
            QStringList({ "restore start", systemCall, "save start", "set start 1.1.1.1" }));
        QCOMPARE(storedStack(), QStringList({ "start" }));
        QVERIFY(!log.text().contains("unexpected stackList"));
    }

    // Above "start" lie a connection's layers: popping them would take the
    // tunnel's servers away while it runs. Refused, and nothing changes.
    void systemNameServersAreRefusedUnlessOnStart_data()
    {
        QTest::addColumn<QStringList>("layers");
        QTest::addColumn<QString>("operation");
        QTest::newRow("tunnel up, fixed servers")
            << QStringList { "start", "beforeConnect", "afterConnect" } << "setSystemNameServersTo";
        QTest::newRow("tunnel starting, list entry")
            << QStringList { "start", "beforeConnect" } << "setSystemNameServersTo";
        QTest::newRow("tunnel up, DHCP entry") << QStringList { "start", "beforeConnect",
            "afterConnect" } << "restoreSystemDHCPNameServer";
    }

    void systemNameServersAreRefusedUnlessOnStart()
    {
        QFETCH(QStringList, layers);
        QFETCH(QString, operation);
        BackendSettings settings;
        SavedDnsLayers::write(layers);
        RecordingOsAbstraction os;
        os.current = addresses({ "203.0.113.1" });
        DnsStack stack(&os, 5);
        stack.setStack(layers);
        QSharedPointer<VpnInterface> tun(new RecordingVpnInterface("tun0", &os.calls));
        // setStack() takes names alone and so cannot tell the guard which interface to watch.
        // Pushing the tunnel layer again does that and leaves the same three layers on the stack.
        if (layers.contains("afterConnect"))
            stack.execute(tun, { "198.51.100.1" });
        // The setup's own restore, save and set are dropped, so any call seen after this comes
        // from the refused operation.
        os.calls.clear();

        LogCapture log;
        // The kind of entry decides which operation name the warning carries, so the row's name
        // picks the entry.
        const DnsListEntry entry = operation == "restoreSystemDHCPNameServer"
            ? DnsListEntry::automaticDhcp()
            : DnsListEntry("Mine", QHostAddress("192.0.2.9"), QHostAddress(), true);
        QVERIFY(!stack.setSystemNameServers(settings, entry));
        QCOMPARE(os.calls, QStringList());
        QCOMPARE(storedStack(), layers);
        QVERIFY(log.lines(QtWarningMsg)
                    .contains("The option " + operation
                        + " should be used only when the dnsstack is on start"));
        if (layers.contains("afterConnect")) {
            // Still armed: the next check compares the tunnel's servers.
            QTRY_VERIFY(log.lines().contains(warning));
            QVERIFY(os.queriedInterfaces.contains("tun0"));
        }
        // The stack still pops exactly what it held.
        stack.popAll();
        // The refusal must not have taken a layer off: all of them are still restored, top first.
        QCOMPARE(os.calls, restoresOf(layers));
    }

    // The guard compares only while the VPN's servers are on top.
    void stackArmsTheGuardOnlyForTheTunnelLayer()
    {
        RecordingOsAbstraction os;
        // This address matches none of the servers pushed below, so an armed guard is bound to
        // warn, and silence means that it did not compare.
        os.current = addresses({ "203.0.113.1" });
        DnsStack stack(&os, 5);
        QSharedPointer<VpnInterface> tun(new RecordingVpnInterface("tun0", &os.calls));
        stack.pushStart({});
        stack.pushBeforeConnect({ "192.0.2.1" });
        {
            LogCapture log;
            // While no interface is guarded, the checks ask with an empty name. Seeing the second
            // such query means that the first check has run to its end, so a warning from it would
            // be in the log by now.
            QTRY_VERIFY(os.queriedInterfaces.count(QString()) >= 2);
            QVERIFY(!log.lines().contains(warning));
        }
        stack.execute(tun, { "198.51.100.1" });
        // Taken after the push, so the comparison further down covers just what the check itself
        // does.
        const QStringList callsBeforeCheck = os.calls;
        {
            LogCapture log;
            // This line is logged when the guard tries to set the servers again, which follows the
            // warning, so the warning can be checked without waiting.
            QTRY_VERIFY(log.lines().contains(nullExecuterLine));
            QVERIFY(log.lines().contains(warning));
            QVERIFY(os.queriedInterfaces.contains("tun0"));
        }
        // The stack's own executer only logs: the name servers are left alone.
        QCOMPARE(os.calls, callsBeforeCheck);
        stack.popTo("afterConnect");
        // The earlier queries must go, or the two counted below could be those made before the
        // tunnel came up.
        os.queriedInterfaces.clear();
        {
            LogCapture log;
            QTRY_VERIFY(os.queriedInterfaces.count(QString()) >= 2);
            QVERIFY(!log.lines().contains(warning));
        }
    }

    void guardComparesInOrder_data()
    {
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("current");
        QTest::addColumn<bool>("reapplied");
        QTest::addColumn<QString>("expectedLine");
        QTest::newRow("same servers")
            << QStringList { "198.51.100.1", "198.51.100.9" }
            << QStringList { "198.51.100.1", "198.51.100.9" } << false
            << "Current DNS values should be: \"198.51.100.1,198.51.100.9\"";
        // The same two servers in another order count as a difference, because the first one is
        // asked first.
        QTest::newRow("other order")
            << QStringList { "198.51.100.1", "198.51.100.9" }
            << QStringList { "198.51.100.9", "198.51.100.1" } << true
            << "Current DNS values should be: \"198.51.100.1,198.51.100.9\"";
        QTest::newRow("rewritten by another program")
            << QStringList { "198.51.100.1", "198.51.100.9" } << QStringList { "203.0.113.1" }
            << true << "Current DNS values should be: \"198.51.100.1,198.51.100.9\"";
        // An empty answer is treated like any other mismatch, so the servers are applied again
        // when the current ones cannot be read.
        QTest::newRow("read failure") << QStringList { "198.51.100.1" } << QStringList {} << true
                                      << "Current DNS values should be: \"198.51.100.1\"";
        // With nothing expected there is nothing to enforce: the current server differs, yet the
        // guard neither warns nor sets anything.
        QTest::newRow("nothing expected") << QStringList {} << QStringList { "203.0.113.1" }
                                          << false << "Current DNS values should be: unspecified";
    }

    void guardComparesInOrder()
    {
        QFETCH(QStringList, expected);
        QFETCH(QStringList, current);
        QFETCH(bool, reapplied);
        QFETCH(QString, expectedLine);
        RecordingOsAbstraction os;
        os.current = addresses(current);
        RecordingExecuter executer;
        DnsGuard guard(&executer, &os);
        QStringList interfaceCalls;
        // The interface gets a list of its own, apart from the executer's calls, because here the
        // guard is expected to act through the executer.
        guard.guard(
            QSharedPointer<VpnInterface>(new RecordingVpnInterface("tun0", &interfaceCalls)),
            expected);
        LogCapture log;
        // Called directly, so one check runs at once and the test needs no event loop.
        guard.checkNameServers();
        QCOMPARE(os.queriedInterfaces, QStringList({ "tun0" }));
        // value() gives an empty string when the line is missing, so too short a log fails the
        // comparison and does not read past the end.
        QCOMPARE(log.lines().value(0), expectedLine);
        QCOMPARE(log.lines().value(1), "Current DNS values are: \"" + current.join(',') + '"');
        QCOMPARE(log.lines().contains(warning), reapplied);
        QCOMPARE(executer.calls,
            reapplied ? QStringList { "tun0 " + expected.join(',') } : QStringList());
        if (reapplied)
            QVERIFY(log.lines().contains("Set DNS values to: \"" + expected.join(',') + '"'));

        guard.stopGuarding();
        os.queriedInterfaces.clear();
        executer.calls.clear();
        guard.checkNameServers();
        // A list with one empty string, not an empty list: the check still reads the servers once,
        // but for no particular interface. With nothing guarded it must not call the executer,
        // even in the rows where the servers differ.
        QCOMPARE(os.queriedInterfaces, QStringList({ QString() }));
        QCOMPARE(executer.calls, QStringList());
    }
};

KELVORAN_TEST_MAIN(TestDnsStack)
#include "tst_dnsstack.moc"
