// The null interface's neutral answers, and what the tun interface hands to
// the OS layer that made it.
#include "RecordingOsAbstraction.h"
#include "TestMain.h"

#include "protection/NullVpnInterface.h"
#include "protection/linux/LinuxTunInterface.h"

#include <QtTest>
#include <functional>

using Operation = std::function<void(VpnInterface &)>;
// Qt Test keeps column values as meta types, so addColumn and QFETCH further down compile only
// once this has been declared. It has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(Operation)

namespace {

const QHostAddress tunAddress("192.0.2.6");
const QHostAddress gateway("192.0.2.5");
const QHostAddress tunAddress6("2001:db8:8::6");

} // namespace

// Both tables drive the interfaces through the VpnInterface base, so the virtual calls are what is
// tested. A RecordingOsAbstraction stands in for the OS layer and keeps one text per call.
class TestVpnInterface : public QObject {
    Q_OBJECT

private slots:
    // What the tun interface leaves to the base, and what the null object
    // answers everywhere: nothing changes and no peer, link or API exists.
    void answersNeutrally_data()
    {
        QTest::addColumn<bool>("tun");
        QTest::newRow("null") << false;
        QTest::newRow("tun") << true;
    }

    void answersNeutrally()
    {
        QFETCH(bool, tun);
        RecordingOsAbstraction os;
        // The cast gives both arms of the conditional one type. The OS recorder is declared first
        // so that it outlives the interface, whose destructor still calls it in the tun case.
        QSharedPointer<VpnInterface> vpnInterface(
            tun ? static_cast<VpnInterface *>(new LinuxTunInterface(&os)) : new NullVpnInterface);

        QCOMPARE(vpnInterface->isNull(), !tun);
        QVERIFY(vpnInterface->interfaceName().isEmpty());
        QCOMPARE(vpnInterface->byteCount(), ByteCount(0, 0));
        QVERIFY(!vpnInterface->latestHandshake().isValid());
        QVERIFY(vpnInterface->needsCredentials());
        QVERIFY(!vpnInterface->addPeer("cHVibGlj", QString(), { QHostAddress("0.0.0.0") }, { 0 },
            QHostAddress("203.0.113.1"), 51820, 25));
        QVERIFY(!vpnInterface->resetInterface());
        QVERIFY(!vpnInterface->removeOtherPeers());
        // Unlike removeOtherPeers() just before, this is expected to succeed: with no peers there
        // is nothing left to remove.
        QVERIFY(vpnInterface->removePeers());
        QVERIFY(!vpnInterface->interfaceExists());
        QVERIFY(!vpnInterface->removeInterface());
        QVERIFY(!vpnInterface->setMtu(1420));
        // These calls return nothing that is checked here. Their proof is the empty call list at
        // the end, and the two null pointers must be accepted as well.
        vpnInterface->preStartHook();
        vpnInterface->setUp("user", "secret");
        vpnInterface->reAuthenticate("user", "secret");
        vpnInterface->setApiEndpoint("203.0.113.1", 1443);
        vpnInterface->createWireGuardApi(nullptr, nullptr);
        vpnInterface->tearDown();
        // Must be read while the interface is alive: destroying the tun interface adds "cleanup
        // tun" to the list.
        QVERIFY(os.calls.isEmpty());
    }

    void nullInterfaceChangesNothing()
    {
        NullVpnInterface null;
        Remote remote("203.0.113.1", 1194, "udp");
        // The setters get real values, so the empty name afterwards shows that they were dropped
        // and not merely unset.
        null.setInterfaceName("tun0");
        null.setRemote(remote);
        null.setTunnelPort(443);
        null.addAllowedHost(QHostAddress("198.51.100.7"));
        QVERIFY(null.interfaceName().isEmpty());
        QVERIFY(null.createLanBlocker().isNull());
        QVERIFY(null.createOutsideDnsBlocker().isNull());
    }

    void tunInterfaceHandsOperationsToOwner_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QStringList>("calls");

        // The device name set beforehand ends up as the last word of the recorded call.
        QTest::newRow("name servers of the named device") << Operation([](VpnInterface &i) {
            i.setInterfaceName("tun3");
            i.setNameServers("afterConnect", { "192.0.2.1", "192.0.2.2" });
        }) << QStringList { "vpn afterConnect 192.0.2.1 192.0.2.2 tun3" };
        // Without a device name the call ends after the script type, with no trailing word or
        // blank.
        QTest::newRow("name servers before the device is known")
            << Operation([](VpnInterface &i) { i.setNameServers("start", {}); })
            << QStringList { "vpn start" };
        QTest::newRow("IPv4 address, the caller's name wins")
            << Operation([](VpnInterface &i) {
                   i.setInterfaceName("tun3");
                   // The interface is named tun3 but the call says tun9; the expected text shows
                   // that the argument is used, for adding and for removing.
                   i.setVPNInterfaceIPV4AddressAndGateway(
                       "tun9", tunAddress, QHostAddress("255.255.255.252"), gateway);
                   i.removeVPNInterfaceIPV4Address("tun9", tunAddress);
               })
            << QStringList { "ipv4 tun9 192.0.2.6 255.255.255.252 192.0.2.5",
                   "del ipv4 tun9 192.0.2.6" };
        QTest::newRow("IPv6 address") << Operation([](VpnInterface &i) {
            i.addVPNInterfaceIPV6Address("tun0", tunAddress6);
            i.removeVPNInterfaceIPV6Address("tun0", tunAddress6);
        }) << QStringList { "ipv6 tun0 2001:db8:8::6", "del ipv6 tun0 2001:db8:8::6" };
        QTest::newRow("split routes") << Operation([](VpnInterface &i) {
            i.addFourSplittedRoutes(gateway);
            i.addFourSplittedRoutesToDevice("tun0");
            i.removeFourSplittedRoutes();
        }) << QStringList { "routes 192.0.2.5", "routes dev tun0", "del routes" };
        QTest::newRow("IPv6 split routes") << Operation([](VpnInterface &i) {
            i.addFourSplittedIpv6Routes(QHostAddress("2001:db8:8::1"));
            i.addFourSplittedIpv6RoutesToDevice("tun0");
            i.removeFourSplittedIpv6Routes();
        }) << QStringList { "routes6 2001:db8:8::1", "routes6 dev tun0", "del routes6" };
        // The expected list is empty, so the clean-up on destruction is the one call this row
        // leaves.
        QTest::newRow("remote, tunnel port and allowed hosts reach no OS operation") << Operation(
            [](VpnInterface &i) {
                Remote remote("203.0.113.1", 1194, "udp");
                i.setRemote(remote);
                i.setTunnelPort(8443);
                i.addAllowedHost(QHostAddress("198.51.100.7"));
            }) << QStringList {};
    }

    // Every operation goes once, with the caller's arguments, to the owner;
    // going away always ends with the outside-DNS clean-up, guards or not.
    void tunInterfaceHandsOperationsToOwner()
    {
        QFETCH(Operation, operation);
        QFETCH(QStringList, calls);
        RecordingOsAbstraction os;
        {
            // The inner block ends the tun interface's life, which separates the calls of the
            // operation from those of the destructor.
            LinuxTunInterface tun(&os);
            operation(tun);
            QCOMPARE(os.calls, calls);
        }
        // The << appends to the fetched list and hands it back, so the row's calls must still be
        // there, followed by exactly one clean-up.
        QCOMPARE(os.calls, calls << "cleanup tun");
    }
};

KELVORAN_TEST_MAIN(TestVpnInterface)
#include "tst_vpninterface.moc"
