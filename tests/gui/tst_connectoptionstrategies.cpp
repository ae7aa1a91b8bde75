/*
 * Checks how stored preferences and a site's offers become the choices on the connect screen, and
 * how those become a start request. A test stores preferences, lets StrategyScreen publish the
 * site and load them, then changes the model as a user would and compares. Lists are compared as
 * short texts: "UDP;TCP>TCP" means the entries UDP and TCP with TCP selected. A small QML object
 * takes the place of the combos, because the model expects them to report their current entry
 * back. Pressing Connect only queues the start, so its outcome is awaited.
 */
#include "LogCapture.h"
#include "OpenVpnRowTable.h"
#include "TemporaryHome.h"
#include "TestMain.h"
#include "TestTime.h"

#include "messaging/DisconnectedState.h"
#include "model/GuiServerFilter.h"
#include "model/IpSecConnectionPreferences.h"
#include "model/OpenConnectConnectionPreferences.h"
#include "model/OpenVpnConnectionPreferences.h"
#include "model/ServerSiteDetailsLists.h"
#include "model/TunnelType.h"
#include "model/WireGuardConnectionPreferences.h"
#include "qml/AbstractSetupConnectWidget.h"
#include "qml/QmlGuiConnectModel.h"
#include "qml/QmlGuiConnectModelHelper.h"
#include "serverlist/NullConnectionParameters.h"
#include "settings/BackendSettings.h"
#include "settings/GuiSettings.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

#include <memory>

using namespace kelvoran::test;

namespace {

// Stands in for the connect document's port combo: its current index is the
// first entry whose text is the model's label, reported back at once. The
// OpenConnect combo reports the entry at the model's index the same way.
const char *portCombo = R"(
import QtQml 2.12
QtObject {
    property int index: {
        var list = connectModel.openVpnPortList
        for (var i = 0; i < list.length; ++i) {
            if (list[i].text === connectModel.setPortOpenVpnAt)
                return i
        }
        return -1
    }
    property QtObject entry: index >= 0 ? connectModel.openVpnPortList[index] : null
    onEntryChanged: {
        if (entry)
            connectModel.on_portSelect_openVpn243_currentIndexChanged(index, entry)
    }
    property QtObject openConnectEntry:
        connectModel.openConnectProtocolList[connectModel.setIndexOpenConnectAt] || null
    onOpenConnectEntryChanged: {
        if (openConnectEntry)
            connectModel.on_openConnectProtocolSelect_currentIndexChange(openConnectEntry)
    }
}
)";

// A connect screen on a settings file of its own, with the port combo of the
// document bound to its model.
struct StrategyScreen {
    StrategyScreen()
    {
        // The name has to be known to the engine before the object is created, since its bindings
        // read connectModel at once.
        engine.rootContext()->setContextProperty("connectModel", &model);
        QQmlComponent component(&engine);
        // The URL only serves as the base address of the inline text; nothing is loaded from it.
        component.setData(portCombo, QUrl("qrc:/PortCombo.qml"));
        // Stays null when the QML text does not compile, which openVpnRows checks before anything
        // else.
        combo.reset(component.create());
    }
    // The site list is global to the process, so it is emptied for the next screen.
    ~StrategyScreen() { globalServerSiteDetailsLists() = ServerSiteDetailsLists(); }

    // The site chosen with a stored choice, as at start-up.
    void show(const ServerSiteDetails &site)
    {
        // The site is made known first, globally and to the helper, because the stored choice
        // loaded afterwards refers to it.
        globalServerSiteDetailsLists() = ServerSiteDetailsLists({ site });
        model.helper()->updateServerSiteLists(ServerSiteDetailsLists({ site }));
        model.helper()->loadConnectSettings();
    }
    // Asked for on each call and not kept, so a test works with the strategy that the helper holds
    // at that moment.
    AbstractSetupConnectWidget &strategy() { return *model.helper()->strategy(); }

    // The order of the members matters. The home comes first, so that it is in place before the
    // model is built. In reverse, the combo object goes before the engine, and the engine before
    // the model that its bindings read.
    TemporaryHome home;
    QmlGuiConnectModel model { nullptr, nullptr };
    QQmlEngine engine;
    std::unique_ptr<QObject> combo;
};

// A tunnel type this program does not know.
class UnknownTunnelType : public TunnelType {
public:
    // A fresh object differs from the shared ones such as TunnelType::openVpn(), and types are
    // compared by pointer, so it matches none of them whatever its name.
    UnknownTunnelType() = default;
    QString name() const override { return "L2TP"; }
};

// What a start request carries, in one line.
QString describe(const ConnectionPreferences &preferences)
{
    QStringList ports;
    for (int port : preferences.availablePorts())
        ports << QString::number(port);
    // OpenConnect keeps its protocol in a field of its own. The other types print the OpenVPN
    // field, which is why the WireGuard and IpSec rows also say "via UDP".
    const QString via = preferences.tunnelType() == TunnelType::openConnect()
        ? preferences.openConnectConnectVia()->key()
        : preferences.openVpnConnectVia()->key();
    // Empty values leave visible traces: no ports give [], and no cipher leaves two spaces, as in
    // "port 0 []  mode 0". The expected rows have to keep both.
    return QStringLiteral("%1 %2 via %3 port %4 [%5] %6 mode %7 ss %8 ws %9 wg %10")
        .arg(preferences.tunnelType()->name(), preferences.serverSiteDetails().serverSiteId(), via)
        .arg(preferences.port())
        .arg(ports.join(','), preferences.cipher())
        .arg(int(preferences.secureTunnelMode()))
        .arg(preferences.shadowSocksPort())
        .arg(preferences.wsTunnelPort())
        .arg(preferences.wireGuardPort());
}

// Returns before a request is out; callers have to let the event loop run to see the outcome.
void pressConnect(QmlGuiConnectModel &model)
{
    model.on_connect_clicked();
}

} // namespace

// Each test builds a StrategyScreen before it stores anything, so that the settings land in that
// screen's temporary home.
class TestConnectOptionStrategies : public QObject {
    Q_OBJECT

private slots:
    // The rows come from a shared table, whose header also supplies the storing and comparing
    // steps used below.
    void openVpnRows_data() { openVpnRowTable(); }
    void openVpnRows()
    {
        StrategyScreen screen;
        QVERIFY(screen.combo);
        const ServerSiteDetails record = storeOpenVpnRow();
        // Started after the row is stored, so it holds what showing and choosing the site log, not
        // the preparation.
        LogCapture log;
        screen.show(record);
        QCOMPARE(screen.model.selectedTunnelType(), TunnelType::openVpn());
        QFETCH(int, filter);
        // Chooses the site a second time, now with the row's filter, on top of the stored choice
        // already loaded.
        screen.model.helper()->setServerSite(record, GuiServerFilter(filter, Region::All));
        compareOpenVpnRow(screen.model, log);
    }
    void proxyKindLeavesTheTunnelsOff_data()
    {
        // The number is the tunnel mode put into the stored preferences: 1 for ShadowSocks, 2 for
        // STunnel, 0 for none.
        QTest::addColumn<int>("mode");
        QTest::newRow("stunnel stored") << 2;
        QTest::newRow("shadowsocks stored") << 1;
        QTest::newRow("stealth servers, nothing stored") << 0;
    }
    void proxyKindLeavesTheTunnelsOff()
    {
        QFETCH(int, mode);
        StrategyScreen screen;
        // Written after the screen has set up its home and before show, so that the first display
        // already follows the proxy kind.
        BackendSettings().setProxySettings(ProxySettings::STEALTH);
        storeOpenVpn(delft(), ConnectVia::tcpWithStealthProxy(), "AES-256-GCM", { 443 }, mode);
        screen.show(delft());
        // The rows with a stored tunnel use filter 1; the row with nothing stored uses filter 4.
        screen.model.helper()->setServerSite(delft(), GuiServerFilter(mode ? 1 : 4, Region::All));
        QCOMPARE(protocolTexts(screen.model), QStringLiteral("Stealth Proxy>Stealth Proxy"));
        QVERIFY(screen.model.isSelectedPortGroupValid());
        // After the slash a letter marks a ticked tunnel and a dash an unticked one. Nothing is
        // ticked here, although two of the rows stored a tunnel.
        QCOMPARE(tunnels(screen.model), QStringLiteral("---/---"));
    }

    // The user's changes survive choosing the same site again.
    void sameSiteKeepsTheChoiceShown()
    {
        StrategyScreen screen;
        storeOpenVpn(amsterdam(), ConnectVia::udp(), "AES-256-GCM", { 1194 }, 0);
        screen.show(amsterdam());
        QCOMPARE(protocolTexts(screen.model), QStringLiteral("UDP;TCP>UDP"));
        // Entry 1 of "UDP;TCP" is TCP. The activated call follows because a combo reports a user's
        // choice separately from a change of its index.
        screen.model.selectOpenVpnProtocol(1);
        screen.model.on_protocolSelect_openVpn243_activated();
        screen.model.setPortOpenVpnAt("80");
        screen.model.on_portSelect_openVpn243_activated();
        screen.model.setCheckWsstunnel(true);
        // Entry 1 of the ports 8458 and 9443, hence the ">9443" in the expected text.
        screen.model.setIndexWsstunnelPort(1);
        screen.model.on_cipherSelect_openVpn243_activated("AES-256-GCM");
        // The whole state is joined into one text, so the comparison after the second choice
        // covers protocol, port, cipher and tunnels together.
        const QString shown = protocolTexts(screen.model) + portLabels(screen.model)
            + ciphers(screen.model) + tunnels(screen.model) + wsTunnelPorts(screen.model);
        QCOMPARE(shown,
            QStringLiteral("UDP;TCP>TCP") + "Auto;443 ( SHA256 );80;8080 | ObsTCP>80"
                + "AES-256-GCM>AES-256-GCM" + "SHW/--W" + "8458;9443>9443");

        // The stored choice is still UDP on port 1194; were it loaded again here, the comparison
        // would show it.
        screen.model.helper()->setServerSite(amsterdam(), GuiServerFilter());
        QCOMPARE(protocolTexts(screen.model) + portLabels(screen.model) + ciphers(screen.model)
                + tunnels(screen.model) + wsTunnelPorts(screen.model),
            shown);

        // The tunnels exclude each other: ticking ShadowSocks clears WsTunnel, so "--W" turns into
        // "-H-".
        screen.model.setCheckShadowsocks(true);
        screen.model.setShadowSocksIndex(1);
        screen.model.helper()->setServerSite(amsterdam(), GuiServerFilter());
        QCOMPARE(tunnels(screen.model), QStringLiteral("SHW/-H-"));
        QCOMPARE(numbers(screen.model.shadowSocksPorts(), screen.model.shadowSocksIndex()),
            QStringLiteral("8388;8390>8390"));
    }

    // Two entries of this site carry port 443 and differ only in what follows the number in their
    // label.
    void sharedPortSelectsTheFirstEntry()
    {
        StrategyScreen screen;
        storeOpenVpn(gouda(), ConnectVia::tcp(), "AES-256-GCM", { 80 }, 0);
        screen.show(gouda());
        QCOMPARE(portLabels(screen.model), QStringLiteral("Auto;443;443 ( SHA512 );80>80"));
        // The text "443" fits only the plain entry, as the other one reads "443 ( SHA512 )".
        screen.model.setPortOpenVpnAt("443");
        QCOMPARE(cipherOptionsLabel(screen.model.selectedPortGroup()), QStringLiteral("443"));
        screen.model.helper()->setServerSite(gouda(), GuiServerFilter());
        // Choosing the site again neither keeps 443 nor returns to the stored 80: the selection
        // falls to Auto, the first entry.
        QCOMPARE(portLabels(screen.model), QStringLiteral("Auto;443;443 ( SHA512 );80>Auto"));
    }

    void selectedCipherPicksAmongTheOffers()
    {
        StrategyScreen screen;
        storeOpenVpn(amsterdam(), ConnectVia::tcp(), "AES-256-GCM", { 443, 80, 8080 }, 0);
        screen.show(amsterdam());
        // Three ports are stored, which shows as Auto and not as one of them.
        QCOMPARE(cipherOptionsLabel(screen.model.selectedPortGroup()), QStringLiteral("Auto"));
        QSet<int> ports;
        // With Auto each call may draw another port. The loop asks until two different ones have
        // come up and gives up after 200 draws, so a port that is never drawn fails the test
        // instead of hanging it.
        for (int i = 0; i < 200 && ports.size() < 2; ++i)
            ports << screen.strategy().selectedCipher().port();
        QCOMPARE(ports, QSet<int>({ 443, 80 }));
        QCOMPARE(screen.strategy().cipherText(), QStringLiteral("AES-256-GCM"));

        screen.model.setCipherTextOpenVpn("CHACHA20-POLY1305");
        // A cipher without a matching offer gives an invalid result; no other cipher is put in its
        // place.
        QVERIFY(!screen.strategy().selectedCipher().isValid());
    }

    void obsTcpInfoOnlyForOneObfuscatedOption()
    {
        StrategyScreen screen;
        storeOpenVpn(amsterdam(), ConnectVia::tcp(), "AES-128-GCM", { 8080 }, 0);
        screen.show(amsterdam());
        QVERIFY(screen.model.enableObsTCPInfo());
        // Auto stands for several options at once, so the note goes away, just as it does for port
        // 80 below.
        screen.model.setPortOpenVpnAt("Auto");
        QVERIFY(!screen.model.enableObsTCPInfo());
        screen.model.setPortOpenVpnAt("80");
        QVERIFY(!screen.model.enableObsTCPInfo());
    }

    void openConnectAndWireGuardRows_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QList<int>>("wireGuardPorts");
        QTest::addColumn<QString>("dedicatedIp");
        // Read in two ways: a port number for WireGuard, and for OpenConnect a flag where 1 means
        // UDP and 0 means TCP.
        QTest::addColumn<int>("stored");
        // Chosen in the combo before the site is chosen again; -1 for none.
        QTest::addColumn<int>("shownIndex");
        QTest::addColumn<QString>("entries");
        QTest::newRow("WireGuard: site's order, stored port")
            << "WireGuard" << QList<int> { 51820, 1443, 2049 } << "" << 1443 << -1
            << "51820;1443;2049>1443";
        // Port 4000 is not among 51820 and 1443, so the selection stays at index 0, which is
        // 51820.
        QTest::newRow("WireGuard: stored port not offered keeps the index")
            << "WireGuard" << QList<int> { 51820, 1443 } << "" << 4000 << -1 << "51820;1443>51820";
        // Index 2 is 2049. It was chosen on the screen after the stored 1443 was loaded, and it
        // wins when the site is chosen again.
        QTest::newRow("WireGuard: shown port kept")
            << "WireGuard" << QList<int> { 51820, 1443, 2049 } << "" << 1443 << 2
            << "51820;1443;2049>2049";
        // With a dedicated address only the first port, 2049, is offered, so the stored 1443
        // cannot be selected although the site lists it.
        QTest::newRow("WireGuard: dedicated site offers its one port")
            << "WireGuard" << QList<int> { 2049, 1443 } << "203.0.113.7" << 1443 << -1
            << "2049>2049";
        QTest::newRow("OpenConnect: stored kind")
            << "OpenConnect" << QList<int> { 1443 } << "" << 1 << -1 << "TCP;UDP>UDP";
        // UDP is stored, but index 0 puts TCP on the screen, and the shown choice is the one that
        // stays.
        QTest::newRow("OpenConnect: shown kind kept")
            << "OpenConnect" << QList<int> { 1443 } << "" << 1 << 0 << "TCP;UDP>TCP";
    }
    void openConnectAndWireGuardRows()
    {
        QFETCH(QString, type);
        QFETCH(QList<int>, wireGuardPorts);
        QFETCH(QString, dedicatedIp);
        QFETCH(int, stored);
        QFETCH(int, shownIndex);
        StrategyScreen screen;
        const ServerSiteDetails site = fakeSite("Zwolle", { udp(1194) }, {}, {}, {},
            ProxySettings::DIRECT, wireGuardPorts, dedicatedIp);
        GuiSettings settings;
        // Saving also decides which tunnel type the screen opens with, as the check after show
        // confirms.
        if (type == "WireGuard")
            WireGuardConnectionPreferences(site, stored).save(settings);
        else
            OpenConnectConnectionPreferences(site, stored ? ConnectVia::udp() : ConnectVia::tcp())
                .save(settings);
        screen.show(site);
        QCOMPARE(screen.model.selectedTunnelType()->name(), type);
        if (shownIndex >= 0) {
            if (type == "WireGuard") {
                screen.model.setIndexWireGuardPort(shownIndex);
            } else {
                // The list holds its entries as variants, so the object is unwrapped and reported
                // the way the combo does it.
                screen.model.on_openConnectProtocolSelect_currentIndexChange(
                    screen.model.openConnectProtocolList().at(shownIndex).value<QObject *>());
            }
            // Chooses the same site again, the step at which a choice shown could be lost to the
            // stored one.
            screen.model.helper()->setServerSite(site, GuiServerFilter());
        }
        QStringList texts;
        QString selected;
        bool enabled;
        if (type == "WireGuard") {
            for (int i = 0; i < screen.model.wireGuardPortCount(); ++i)
                texts << QString::number(screen.model.wireGuardPortAt(i));
            selected = QString::number(screen.model.selectedWireGuardPort());
            enabled = screen.model.enableWireGuardSelection();
        } else {
            for (int i = 0; i < screen.model.openConnectProtocolCount(); ++i)
                texts << screen.model.openConnectProtocolAt(i)->displayName();
            selected = screen.model.openConnectProtocolAt(screen.model.indexOpenConnectAt())
                           ->displayName();
            enabled = screen.model.enableOpenConnectSelection();
        }
        QTEST(joined(texts, selected), "entries");
        QVERIFY(enabled);
    }

    // An empty port list disables the selection but does not clear the selected port.
    void wireGuardWithoutPortsIsDisabled()
    {
        StrategyScreen screen;
        const ServerSiteDetails withPorts = fakeSite("Zwolle", { udp(1194) });
        GuiSettings settings;
        WireGuardConnectionPreferences(withPorts, 1443).save(settings);
        screen.show(withPorts);
        QVERIFY(screen.model.enableWireGuardSelection());
        // The same site name and OpenVPN option, but with an empty list of WireGuard ports.
        const ServerSiteDetails without
            = fakeSite("Zwolle", { udp(1194) }, {}, {}, {}, ProxySettings::DIRECT, {}, QString());
        // Goes to the strategy directly and not through the helper, so only the strategy's own
        // handling of the site is tested.
        screen.strategy().setServerSite(without, GuiServerFilter());
        QCOMPARE(screen.model.wireGuardPortCount(), 0);
        QVERIFY(!screen.model.enableWireGuardSelection());
        // Still 1443 with no entry left, so the value must not be taken as proof that the port is
        // on offer.
        QCOMPARE(screen.model.selectedWireGuardPort(), 1443);
    }
    void startConnection_data()
    {
        QTest::addColumn<QString>("site");
        // The texts of this column and of the action column are compared word for word in
        // startConnection. A stored text that is not listed there falls through to WireGuard with
        // port 51820.
        QTest::addColumn<QString>("stored");
        // Done on the screen after the stored choice is shown.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("logLine");
        // The ports for ShadowSocks and WsTunnel, 8388 and 8458, are filled in even though mode 2
        // uses neither; the mode alone says which tunnel is meant.
        QTest::newRow("OpenVPN with STunnel")
            << "amsterdam"
            << "tcp 80 stunnel"
            << ""
            << "OpenVPN NLD-Amsterdam via TCP port 80 [80] AES-256-GCM mode 2 ss 8388 ws 8458 wg 0"
            << "Connect OpenVPN 2.4 - connectVia:  \"TCP\"  - cipher:  \"80\"   \"AES-256-GCM\"";
        // The stored 8390 replaces the site's first ShadowSocks port, 8388, and mode 1 goes with
        // it.
        QTest::newRow("OpenVPN with ShadowSocks") << "amsterdam"
                                                  << "tcp 443 shadowsocks 8390"
                                                  << ""
                                                  << "OpenVPN NLD-Amsterdam via TCP port 443 [443] "
                                                     "AES-128-GCM mode 1 ss 8390 ws 8458 wg 0"
                                                  << "Connect OpenVPN 2.4";
        QTest::newRow("OpenVPN with WsTunnel")
            << "amsterdam"
            << "tcp 80 wstunnel 9443"
            << ""
            << "OpenVPN NLD-Amsterdam via TCP port 80 [80] AES-256-GCM mode 3 ss 8388 ws 9443 wg 0"
            << "Connect OpenVPN 2.4";
        // The site has no WsTunnel ports, yet the request carries 8458. Its missing ShadowSocks
        // ports give 0 instead.
        QTest::newRow("OpenVPN, WsTunnel ticked without ports")
            << "utrecht"
            << "udp 1194"
            << "tick wstunnel"
            << "OpenVPN NLD-Utrecht via UDP port 1194 [1194] AES-256-GCM mode 3 ss 0 ws 8458 wg 0"
            << "Connect OpenVPN 2.4";
        // A site without OpenVPN options still gets its request, with port 0 and no ports; the
        // warning in the log is the only sign.
        QTest::newRow("OpenVPN on a site without OpenVPN")
            << "zwolle"
            << "wireguard"
            << "force openvpn"
            << "OpenVPN NLD-Zwolle via UDP port 0 [] AES-128-GCM mode 0 ss 0 ws 0 wg 0"
            << "Connect OpenVPN 2.4 - WARNING: Protocol or Port not valid.";
        QTest::newRow("OpenConnect")
            << "zwolle"
            << "openconnect udp"
            << ""
            << "OpenConnect NLD-Zwolle via UDP port 0 []  mode 0 ss 0 ws 0 "
               "wg 0"
            << "Connect OpenConnect - connectVia:  \"UDP\"";
        QTest::newRow("WireGuard") << "zwolle"
                                   << "wireguard"
                                   << ""
                                   << "WireGuard NLD-Zwolle via UDP port 0 []  mode 0 ss 0 ws 0 wg "
                                      "51820"
                                   << "Connect WireGuard";
        // Once the model's ports are cleared, the request carries 1443 and not the stored 51820.
        QTest::newRow("WireGuard without ports")
            << "zwolle"
            << "wireguard"
            << "no wireguard ports"
            << "WireGuard NLD-Zwolle via UDP port 0 []  mode 0 ss 0 ws 0 wg 1443"
            << "Connect WireGuard";
        // An empty log line means that the log is not checked for this row.
        QTest::newRow("IpSec") << "zwolle"
                               << "wireguard"
                               << "force ipsec"
                               << "IpSec NLD-Zwolle via UDP port 0 []  mode 0 ss 0 ws 0 wg 0"
                               << "";
        // An empty request means that no start signal may come.
        QTest::newRow("unknown tunnel type") << "zwolle"
                                             << "wireguard"
                                             << "force unknown"
                                             << ""
                                             << "Can not connect, unknown tunnel type \"L2TP\"";
    }
    void startConnection()
    {
        QFETCH(QString, site);
        QFETCH(QString, stored);
        QFETCH(QString, action);
        StrategyScreen screen;
        // Zwolle is built here without any OpenVPN option, which the row that forces OpenVPN
        // depends on; the other names come from the shared sites.
        const ServerSiteDetails record = site == "zwolle"
            ? fakeSite("Zwolle", {}, {}, {}, {}, ProxySettings::DIRECT, { 51820, 1443 })
            : namedSite(site);
        GuiSettings settings;
        if (stored == "tcp 80 stunnel")
            storeOpenVpn(record, ConnectVia::tcp(), "AES-256-GCM", { 80 }, 2);
        else if (stored == "tcp 443 shadowsocks 8390")
            storeOpenVpn(record, ConnectVia::tcp(), "AES-128-GCM", { 443 }, 1, 8390);
        else if (stored == "tcp 80 wstunnel 9443")
            storeOpenVpn(record, ConnectVia::tcp(), "AES-256-GCM", { 80 }, 3, 0, 9443);
        else if (stored == "udp 1194")
            storeOpenVpn(record, ConnectVia::udp(), "AES-256-GCM", { 1194 }, 0);
        else if (stored == "openconnect udp")
            OpenConnectConnectionPreferences(record, ConnectVia::udp()).save(settings);
        else
            WireGuardConnectionPreferences(record, 51820).save(settings);
        screen.show(record);
        UnknownTunnelType unknown;
        // The forced types are set on the model directly, past the combo that would offer only
        // what the site supports.
        if (action == "tick wstunnel")
            screen.model.setCheckWsstunnel(true);
        else if (action == "force openvpn")
            screen.model.setIndexTunnelType(0, TunnelType::openVpn());
        else if (action == "force ipsec")
            screen.model.setIndexTunnelType(0, TunnelType::ipSec());
        else if (action == "force unknown")
            screen.model.setIndexTunnelType(0, &unknown);
        else if (action == "no wireguard ports")
            screen.model.clearWireGuardPorts();
        // The helper gets the address of this map and counts in it, so the test can watch the site
        // go from 4 to 5.
        UserStatistics::Map usage { { record.serverSiteId(), 4 } };
        screen.model.helper()->setServerUsageStatistics(&usage);
        QList<QSharedPointer<ConnectionPreferences>> started;
        // Keeps the request objects themselves, so that describe can read them afterwards.
        connect(&screen.model, &QmlGuiConnectModel::startVpn, this,
            [&started](const QSharedPointer<ConnectionPreferences> &p) { started << p; });
        LogCapture log;

        pressConnect(screen.model);
        // Right after the click there is neither a signal nor a higher count: the start waits for
        // the event loop.
        QCOMPARE(started.count(), 0);
        QCOMPARE(usage.value(record.serverSiteId()), 4u);
        QFETCH(QString, request);
        // The count is what the test waits for, because it rises in every row, even for the
        // unknown type that sends no signal.
        QTRY_COMPARE(usage.value(record.serverSiteId()), 5u);
        QCOMPARE(started.count(), request.isEmpty() ? 0 : 1);
        if (!request.isEmpty())
            QCOMPARE(describe(*started.first()), request);
        QFETCH(QString, logLine);
        if (!logLine.isEmpty())
            QVERIFY2(log.text().contains(logLine), qPrintable(log.text()));
    }

    // A double click starts once; once the outcome is known Connect works again.
    void oneRequestPerAttempt()
    {
        StrategyScreen screen;
        GuiSettings settings;
        WireGuardConnectionPreferences(amsterdam(), 1443).save(settings);
        screen.show(amsterdam());
        QVERIFY(screen.model.connectEnable());
        QSignalSpy started(&screen.model, &QmlGuiConnectModel::startVpn);
        // Both presses come before the event loop runs, as in a fast double click, and must end in
        // a single request.
        pressConnect(screen.model);
        pressConnect(screen.model);
        QTRY_COMPARE(started.count(), 1);
        QVERIFY(!screen.model.connectEnable());
        // New server lists may arrive during an attempt; they must not make Connect available
        // early.
        screen.model.helper()->updateServerSiteLists(ServerSiteDetailsLists({ amsterdam() }));
        QVERIFY(!screen.model.connectEnable());
        // Leaves time for a second request that might still be queued.
        QTest::qWait(kelvoran::test::scaled(20));
        QCOMPARE(started.count(), 1);

        // Reports the end of the attempt, which makes Connect available again and lets the next
        // press start a second one.
        screen.model.helper()->setConnectionState(QSharedPointer<DisconnectedState>::create(
            QSharedPointer<NullConnectionParameters>::create(), false, "user", false,
            ServerSiteDetailsLists({ amsterdam() }), QList<StealthServerLocation>()));
        QVERIFY(screen.model.connectEnable());
        pressConnect(screen.model);
        QTRY_COMPARE(started.count(), 2);

        // A start-up result that ends the attempt reloads the stored choice.
        screen.model.helper()->loadConnectSettings();
        // The second press had blocked Connect again, and no state was reported since, so it is
        // the reload that frees it.
        QVERIFY(screen.model.connectEnable());
    }

    void tickedTunnelWithoutAPortRefusesTheStart_data()
    {
        QTest::addColumn<QString>("tunnel");
        // The text both picks the box to tick and is the beginning of the expected warning.
        QTest::newRow("STunnel") << "STunnel";
        QTest::newRow("ShadowSocks") << "ShadowSocks";
        QTest::newRow("WsTunnel") << "WsTunnel";
    }
    void tickedTunnelWithoutAPortRefusesTheStart()
    {
        QFETCH(QString, tunnel);
        StrategyScreen screen;
        // This site has no OpenVPN option at all, unlike the Utrecht row of startConnection, where
        // a ticked WsTunnel without ports still starts.
        const ServerSiteDetails zwolle = fakeSite("Zwolle", {});
        GuiSettings settings;
        WireGuardConnectionPreferences(zwolle, 1443).save(settings);
        screen.show(zwolle);
        // The stored WireGuard choice brings the screen up; OpenVPN is then forced, as the site
        // itself does not offer it.
        screen.model.setIndexTunnelType(0, TunnelType::openVpn());
        if (tunnel == "STunnel")
            screen.model.setCheckSTunnel(true);
        else if (tunnel == "ShadowSocks")
            screen.model.setCheckShadowsocks(true);
        else
            screen.model.setCheckWsstunnel(true);
        QStringList boxes;
        // Collects the warnings in a list, so the test can count them and read their text.
        screen.model.helper()->setWarningBox([&boxes](const QString &text) { boxes << text; });
        QSignalSpy started(&screen.model, &QmlGuiConnectModel::startVpn);
        pressConnect(screen.model);
        QTRY_COMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().startsWith(tunnel + " cannot be used"), qPrintable(boxes.first()));
        QCOMPARE(started.count(), 0);
        // A refusal ends the attempt, so Connect must not stay blocked as it does while a request
        // is running.
        QVERIFY(screen.model.connectEnable());

        screen.model.setCheckSTunnel(false);
        screen.model.setCheckShadowsocks(false);
        screen.model.setCheckWsstunnel(false);
        // With every box cleared the same site starts, so it was the ticked tunnel that led to the
        // refusal, not the lack of OpenVPN options.
        pressConnect(screen.model);
        QTRY_COMPARE(started.count(), 1);
        // Still the one box from before: the second start gave no warning.
        QCOMPARE(boxes.size(), 1);
    }
};

KELVORAN_TEST_MAIN(TestConnectOptionStrategies)
#include "tst_connectoptionstrategies.moc"
