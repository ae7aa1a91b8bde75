/*
 * Drives the logic behind the connect screen and checks what QmlGuiConnectModel then shows and
 * what reaches the settings file. Tests feed server lists through updateServerSiteLists, choose a
 * site with setServerSite and read the model back; ConnectScreen sets up the model with a settings
 * file of its own. Most checks guard one rule: the site and tunnel type on display are the ones a
 * connection would use. The global server lists are shared by all tests, so they are emptied again
 * after use.
 */
#include "ConnectScreenFixture.h"
#include "LogCapture.h"
#include "TestMain.h"

#include "messaging/NewConfigDownloadedMessage.h"
#include "model/GuiServerFilter.h"
#include "qml/NullSetupConnectWidget.h"
#include "qml/OpenConnectSetupConnectWidget.h"
#include "qml/OpenVpn243SetupConnectWidget.h"
#include "qml/WireGuardSetupConnectWidget.h"
#include "serverlist/NullConnectionParameters.h"
#include "settings/BackendSettings.h"
#include "settings/GuiSettings.h"

using namespace kelvoran::test;

namespace {

// A name that is not in the map gives a default-built record, not an error, so a typing mistake in
// a data row shows up as an empty site.
ServerSiteDetails namedSite(const QString &name)
{
    const QMap<QString, ServerSiteDetails> sites { { "paris", paris() }, { "berlin", berlin() },
        { "aachen", aachen() }, { "tokyo", tokyo() }, { "dallas", dallas() } };
    return sites.value(name);
}

// Keeps the order of the names. That matters for rows that expect the first site of the list.
ServerSiteDetailsLists catalogueOf(const QStringList &names)
{
    QList<ServerSiteDetails> sites;
    for (const QString &name : names)
        sites << namedSite(name);
    return ServerSiteDetailsLists(sites);
}

// The OpenVPN, OpenConnect and WireGuard option rows, shown (1) or not (0).
QString optionRows(const QmlGuiConnectModel &model)
{
    // A bool becomes the digit 0 or 1, so a screen that shows just the OpenConnect row reads 010.
    return QString::number(model.enableOpenVpnConfigWidget())
        + QString::number(model.enableOpenConnectConfigWidget())
        + QString::number(model.enableWireGuardConfigWidget());
}

// Tells the strategies apart by their run-time class. A null pointer fails each cast and gives
// "none", as does a class that is not listed here.
QString strategyName(const AbstractSetupConnectWidget *strategy)
{
    if (dynamic_cast<const OpenVpn243SetupConnectWidget *>(strategy))
        return "OpenVPN";
    if (dynamic_cast<const OpenConnectSetupConnectWidget *>(strategy))
        return "OpenConnect";
    if (dynamic_cast<const WireGuardSetupConnectWidget *>(strategy))
        return "WireGuard";
    if (dynamic_cast<const NullSetupConnectWidget *>(strategy))
        return "Null";
    return "none";
}

// A connect screen on a settings file of its own, fed with a catalogue as the
// window controller feeds it.
struct ConnectScreen {
    explicit ConnectScreen(const ServerSiteDetailsLists &lists = fullCatalogue())
    {
        // Runs after the members are built, so the model is created before the global lists are
        // filled. Tests therefore still have to call updateServerSiteLists to hand the logic its
        // sites.
        globalServerSiteDetailsLists() = lists;
    }
    // The lists are global and outlive the screen; without this the next test would start with
    // this catalogue.
    ~ConnectScreen() { globalServerSiteDetailsLists() = ServerSiteDetailsLists(); }

    QmlGuiConnectModelHelper &logic() { return *model.helper(); }
    // Reads the file itself, not a settings object, so a test sees only what has already been
    // written out.
    QString settingsText() const { return QString::fromUtf8(home.readSettingsFile()); }
    // The combo shows the type that is used.
    bool showsTheTypeUsed() const
    {
        // With no types there is no entry to look up, and the screen counts as consistent.
        // Otherwise the entry at the shown index must be the type the model has selected.
        return model.tunnelTypeCount() == 0
            || model.tunnelTypeAt(model.indexTunnelType()) == model.selectedTunnelType();
    }

    // Must stand before the model: members are built in this order and destroyed in reverse, so
    // the temporary home is there for the model's whole life.
    TemporaryHome home;
    QmlGuiConnectModel model { nullptr, nullptr };
};

} // namespace

class TestQmlGuiConnectLogic : public QObject {
    Q_OBJECT

private slots:
    // The rows set out an order of precedence: a stored site that exists, then the site nearest to
    // a stored location, then a default. With nothing stored that default is Dallas, or the first
    // site if Dallas is not in the list.
    void startupSite_data()
    {
        QTest::addColumn<QStringList>("sites");
        QTest::addColumn<QString>("storedSite");
        QTest::addColumn<QString>("storedType");
        // Latitude and longitude of the stored location; 0 for none.
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("tunnelType");
        // Paris comes first and Dallas does not, so the results "first site" and "default site"
        // can be told apart.
        const QStringList all { "paris", "berlin", "tokyo", "dallas", "aachen" };
        QTest::newRow("nothing stored: the default site") << all << ""
                                                          << "" << 0.0 << 0.0 << "USA-Dallas"
                                                          << "WireGuard";
        QTest::newRow("nothing stored, no default site: the first")
            << QStringList { "tokyo", "paris", "berlin" } << ""
            << "" << 0.0 << 0.0 << "JPN-Tokyo"
            << "OpenVPN";
        QTest::newRow("stored location: the nearest") << all << ""
                                                      << "" << 48.0 << 2.0 << "FRA-Paris"
                                                      << "OpenVPN";
        // Berlin stands before Aachen in the list, yet Aachen is expected. The tie is settled by
        // name and not by position.
        QTest::newRow("stored location, equal distance: by name")
            << all << ""
            << "" << 52.5 << 13.4 << "DEU-Aachen"
            << "WireGuard";
        QTest::newRow("stored choice wins over the location") << all << "JPN-Tokyo"
                                                              << "" << 52.5 << 13.4 << "JPN-Tokyo"
                                                              << "OpenVPN";
        // A stored site that has gone leads to the first site, Paris, and not to the default
        // Dallas as in the row with nothing stored.
        QTest::newRow("stored choice of a missing site: the first")
            << all << "ITA-Rome"
            << "" << 0.0 << 0.0 << "FRA-Paris"
            << "OpenVPN";
        QTest::newRow("stored choice of a missing site, stored location: the nearest")
            << all << "ITA-Rome"
            << "" << 35.0 << 139.0 << "JPN-Tokyo"
            << "OpenVPN";
        // Without a stored type Dallas starts with WireGuard, so OpenConnect here can only come
        // from the settings.
        QTest::newRow("stored tunnel type") << all << "USA-Dallas"
                                            << "OpenConnect" << 0.0 << 0.0 << "USA-Dallas"
                                            << "OpenConnect";
    }
    void startupSite()
    {
        QFETCH(QStringList, sites);
        QFETCH(QString, storedSite);
        QFETCH(QString, storedType);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(QString, shown);
        QFETCH(QString, tunnelType);
        TemporaryHome home;
        {
            // Writes only what the row provides, so that a missing value is truly absent from the
            // settings and not stored as an empty one.
            GuiSettings settings;
            if (!storedSite.isEmpty())
                settings.setServerSiteId(storedSite);
            if (!storedType.isEmpty())
                settings.setTunnelType(TunnelType::fromName(storedType));
            // A latitude of 0 marks a row without a location; no row uses the equator as a real
            // place.
            if (latitude != 0.0)
                settings.setMyLocation(GeoLocation("XX", latitude, longitude));
        }
        // Filled before the model is built, unlike in ConnectScreen, so this test also covers a
        // start with the lists already in place.
        globalServerSiteDetailsLists() = catalogueOf(sites);
        QmlGuiConnectModel model(nullptr, nullptr);
        model.helper()->updateServerSiteLists(catalogueOf(sites));
        QCOMPARE(model.helper()->currentSite().serverSiteId(), shown);
        QCOMPARE(model.cityName(), model.helper()->currentSite().city());
        QCOMPARE(model.selectedTunnelType()->name(), tunnelType);
        // Checks the entry at the shown index as well as the selected type, since the two are kept
        // separately and could drift apart.
        QCOMPARE(model.tunnelTypeAt(model.indexTunnelType())->name(), tunnelType);

        // Chosen anew, the same way, when the location arrives later.
        model.helper()->selectStartupServerSite();
        QCOMPARE(model.helper()->currentSite().serverSiteId(), shown);
        // This test does not use ConnectScreen, so it has to empty the global lists itself.
        globalServerSiteDetailsLists() = ServerSiteDetailsLists();
    }

    void emptyListsEmptyTheScreen()
    {
        ConnectScreen screen;
        // Fills the screen first; otherwise the checks for empty fields below would pass without
        // anything having been cleared.
        screen.logic().updateServerSiteLists(fullCatalogue());
        QVERIFY(screen.model.connectEnable());
        QVERIFY(!screen.model.cityName().isEmpty());
        // The global lists still hold the full catalogue. The screen must go by the lists it is
        // handed.
        screen.logic().updateServerSiteLists(ServerSiteDetailsLists());
        QVERIFY(!screen.model.serverSiteEnable());
        QVERIFY(!screen.model.protocolOpenVpnEnable());
        QVERIFY(!screen.model.protocolOpenConnectEnable());
        QVERIFY(!screen.model.connectEnable());
        QCOMPARE(screen.model.countryName(), QString());
        QCOMPARE(screen.model.cityName(), QString());
        QCOMPARE(screen.logic().currentSite().serverSiteId(), QString());
        QCOMPARE(screen.model.tunnelTypeCount(), 0);
    }

    void listsWithoutTheSiteChooseTheStartupSite()
    {
        ConnectScreen screen;
        screen.logic().updateServerSiteLists(fullCatalogue());
        screen.logic().setServerSite(paris(), GuiServerFilter());
        // Paris is no longer offered. Berlin comes first in the new lists, so ending up at Dallas
        // shows that the startup choice was made again and not simply the first entry taken.
        screen.logic().updateServerSiteLists(catalogueOf({ "berlin", "dallas" }));
        QCOMPARE(screen.logic().currentSite().serverSiteId(), QStringLiteral("USA-Dallas"));
        QCOMPARE(screen.model.cityName(), QStringLiteral("Dallas"));
    }

    void keptSiteIsNotRedrawn()
    {
        ConnectScreen screen;
        screen.logic().updateServerSiteLists(fullCatalogue());
        screen.logic().setServerSite(paris(), GuiServerFilter());
        // Attached after the site was chosen, so the signals of that choice are not counted.
        QSignalSpy city(&screen.model, &QmlGuiConnectModel::cityNameChanged);
        QSignalSpy types(&screen.model, &QmlGuiConnectModel::tunnelTypeListChanged);
        // Paris moves to another place among fewer sites. It is found by its id, so the screen
        // keeps it and sends no change signals.
        screen.logic().updateServerSiteLists(catalogueOf({ "dallas", "paris" }));
        QCOMPARE(screen.logic().currentSite().serverSiteId(), QStringLiteral("FRA-Paris"));
        QCOMPARE(city.count(), 0);
        QCOMPARE(types.count(), 0);
    }

    // The record a connection starts with is the one the screen shows, taken
    // from the lists just received.
    void keptSiteTakesTheReceivedRecord()
    {
        ConnectScreen screen;
        screen.logic().updateServerSiteLists(fullCatalogue());
        screen.logic().setServerSite(paris(), GuiServerFilter());
        // Selects the second entry, index 1, which is OpenConnect at Paris.
        screen.model.setIndexTunnelType(1, TunnelType::openConnect());
        // The same site without OpenVPN. OpenConnect moves from index 1 to index 0, so a kept
        // index would now point at WireGuard.
        const ServerSiteDetails changed
            = connectSite("FRA", "Paris", 48.86, 2.35, OpenConnect | WireGuard);
        // With the global lists empty the new record can only come from the lists passed in the
        // next call.
        globalServerSiteDetailsLists() = ServerSiteDetailsLists();
        screen.logic().updateServerSiteLists(ServerSiteDetailsLists({ dallas(), changed }));
        // Comparing the JSON covers the whole record, not just the id, which is the same for the
        // old and the new one.
        QCOMPARE(screen.logic().currentSite().toJson(), changed.toJson());
        QCOMPARE(tunnelTypeNames(screen.model), QStringList({ "OpenConnect", "WireGuard" }));
        QCOMPARE(screen.model.selectedTunnelType(), TunnelType::openConnect());
        QVERIFY(screen.showsTheTypeUsed());
        QVERIFY(screen.model.enableOpenConnectConfigWidget());
    }

    // reselectStartupSite asks for a fresh startup choice at the next lists that contain sites.
    // The request must survive empty lists and be used up by the first filled ones.
    void reselectFlagIsUsedOnce()
    {
        ConnectScreen screen;
        screen.logic().updateServerSiteLists(fullCatalogue());
        screen.logic().setServerSite(paris(), GuiServerFilter());
        screen.logic().reselectStartupSite();
        // Empty lists offer nothing to choose from, so the request stays open.
        screen.logic().updateServerSiteLists(ServerSiteDetailsLists());
        screen.logic().setServerSite(paris(), GuiServerFilter());
        // Paris is in these lists and would normally be kept; moving to Dallas shows that the
        // request was still open.
        screen.logic().updateServerSiteLists(fullCatalogue());
        QCOMPARE(screen.logic().currentSite().serverSiteId(), QStringLiteral("USA-Dallas"));
        screen.logic().setServerSite(paris(), GuiServerFilter());
        // The request has been used, so the same lists now leave Paris in place.
        screen.logic().updateServerSiteLists(fullCatalogue());
        QCOMPARE(screen.logic().currentSite().serverSiteId(), QStringLiteral("FRA-Paris"));
    }

    void tunnelTypesOfTheSite_data()
    {
        QTest::addColumn<int>("tunnels");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("all") << (OpenVpn | OpenConnect | WireGuard)
                             << QStringList { "OpenVPN", "OpenConnect", "WireGuard" };
        QTest::newRow("openvpn and wireguard")
            << (OpenVpn | WireGuard) << QStringList { "OpenVPN", "WireGuard" };
        // The column is declared as int and Qt Test wants exactly that type. A single enum value
        // therefore needs the cast, whereas the combined ones above are already int.
        QTest::newRow("wireguard only") << int(WireGuard) << QStringList { "WireGuard" };
        QTest::newRow("openconnect only") << int(OpenConnect) << QStringList { "OpenConnect" };
        QTest::newRow("none") << 0 << QStringList();
    }
    void tunnelTypesOfTheSite()
    {
        QFETCH(int, tunnels);
        QFETCH(QStringList, names);
        ConnectScreen screen;
        screen.logic().updateServerSiteLists(fullCatalogue());
        // Starts counting after the first lists, so that only the change of site below is
        // measured.
        QSignalSpy enable(&screen.model, &QmlGuiConnectModel::enableTunnelTypeChanged);
        screen.logic().setServerSite(
            connectSite("DEU", "Berlin", 52.52, 13.40, tunnels), GuiServerFilter());
        QCOMPARE(tunnelTypeNames(screen.model), names);
        QCOMPARE(screen.model.tunnelTypeList().size(), names.size());
        // True for exactly one type; no type at all and several types both give false.
        QCOMPARE(screen.model.enableTunnelType(), names.size() == 1);
        // One signal for each change of site, even when the value stays the same: Dallas with
        // three types already gives false, and the row "all" gives false again.
        QCOMPARE(enable.count(), 1);
        QVERIFY(screen.showsTheTypeUsed());
    }

    // The rows column uses the digits of optionRows. The third number in entries is 2 throughout
    // because WireGuard, the type at startup, has filled its port row before the switch. Choosing
    // OpenConnect then adds its own 2 entries and leaves OpenVPN at 0, which gives "0 2 2".
    void switchingTheTunnelType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<bool>("openConnect");
        // Entries of the OpenVPN protocol, OpenConnect protocol and WireGuard port rows.
        QTest::addColumn<QString>("entries");
        QTest::newRow("OpenVPN") << "OpenVPN"
                                 << "100" << false << "2 0 2";
        QTest::newRow("OpenConnect") << "OpenConnect"
                                     << "010" << true << "0 2 2";
        QTest::newRow("WireGuard") << "WireGuard"
                                   << "001" << false << "0 0 2";
        QTest::newRow("IpSec") << "IpSec"
                               << "000" << false << "0 0 2";
    }
    void switchingTheTunnelType()
    {
        QFETCH(QString, type);
        QFETCH(QString, rows);
        QFETCH(bool, openConnect);
        QFETCH(QString, entries);
        ConnectScreen screen;
        screen.logic().updateServerSiteLists(fullCatalogue());
        // Both are switched on by hand, so that finding them off later proves the switch cleared
        // them.
        screen.model.setEnableObsTCPInfo(true);
        screen.model.setEnableStealthLabel(true);
        // Stands in for the list entry that the document passes when the user picks a type.
        TunnelTypeList entry(type, TunnelType::fromName(type));
        QSignalSpy isOpenConnect(&entry, &TunnelTypeList::isOpenConnectChanged);
        screen.model.on_tunnelTypeSelect_activated(&entry);
        QCOMPARE(screen.model.selectedTunnelType()->name(), type);
        QCOMPARE(optionRows(screen.model), rows);
        const QString strategy = strategyName(screen.logic().strategy().data());
        // IpSec has no option rows here and gets the Null strategy; the other types have a
        // strategy of the same name.
        QCOMPARE(strategy, type == "IpSec" ? QStringLiteral("Null") : type);
        // The entry reports once in each row, also for types where the value is false, so the
        // document can refresh after any choice.
        QCOMPARE(isOpenConnect.count(), 1);
        QCOMPARE(entry.isOpenConnect(), openConnect);
        // The new strategy fills its own rows; the others keep theirs.
        QCOMPARE(QStringLiteral("%1 %2 %3")
                     .arg(screen.model.openVpnProtocolCount())
                     .arg(screen.model.openConnectProtocolCount())
                     .arg(screen.model.wireGuardPortCount()),
            entries);
        // These rows belong to OpenVPN and must go when another type is chosen. For OpenVPN itself
        // their state is left unchecked.
        if (type != "OpenVPN") {
            QVERIFY(!screen.model.enableObsTCPInfo());
            QVERIFY(!screen.model.enableStealthLabel());
            QVERIFY(!screen.model.enableStealthIcon());
            QVERIFY(!screen.model.enableSSLInfo());
        }
    }

    // Filters 4 and 5 switch to OpenVPN if the site offers it; the other filters leave the type
    // alone. The row whose site has no OpenVPN keeps WireGuard, so the filter never selects a type
    // that is missing from the list.
    void filterForcesOpenVpn_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<int>("tunnels");
        QTest::addColumn<QString>("selected");
        const int all = OpenVpn | OpenConnect | WireGuard;
        QTest::newRow("stealth servers") << 4 << all << "OpenVPN";
        QTest::newRow("ObsTCP") << 5 << all << "OpenVPN";
        QTest::newRow("stealth servers, site without OpenVPN")
            << 4 << (OpenConnect | WireGuard) << "WireGuard";
        QTest::newRow("all") << 1 << all << "WireGuard";
        QTest::newRow("dedicated IPs") << 2 << all << "WireGuard";
        QTest::newRow("region") << 3 << all << "WireGuard";
        QTest::newRow("favorites") << 6 << all << "WireGuard";
    }
    void filterForcesOpenVpn()
    {
        QFETCH(int, filter);
        QFETCH(int, tunnels);
        QFETCH(QString, selected);
        ConnectScreen screen;
        screen.logic().updateServerSiteLists(fullCatalogue());
        // The starting point matters: because WireGuard is in use before the call, OpenVPN
        // afterwards can only be the filter's doing.
        QCOMPARE(screen.model.selectedTunnelType(), TunnelType::wireGuard());
        screen.logic().setServerSite(
            connectSite("DEU", "Berlin", 52.52, 13.40, tunnels), GuiServerFilter(filter, Region()));
        QCOMPARE(screen.model.selectedTunnelType()->name(), selected);
        QVERIFY(screen.showsTheTypeUsed());
    }

    // A type that the new site also offers is kept, wherever it stands: WireGuard moves from index
    // 2 at Dallas to index 1 at Berlin. If it is missing, the old index decides. Index 1 still
    // exists at Paris and gives OpenConnect, while index 2 is past the end and leads to the first
    // entry, OpenVPN.
    void shownAndUsedTypeAgree_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("used");
        QTest::addColumn<QString>("rows");
        // WireGuard is the third entry at Dallas: Paris has two.
        QTest::newRow("index past the new list") << "dallas"
                                                 << "paris"
                                                 << "OpenVPN"
                                                 << "100";
        // WireGuard is the second entry at Berlin: Paris shows OpenConnect there.
        QTest::newRow("index inside the new list") << "berlin"
                                                   << "paris"
                                                   << "OpenConnect"
                                                   << "010";
        QTest::newRow("type offered") << "dallas"
                                      << "berlin"
                                      << "WireGuard"
                                      << "001";
    }
    void shownAndUsedTypeAgree()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, used);
        QFETCH(QString, rows);
        ConnectScreen screen;
        screen.logic().updateServerSiteLists(fullCatalogue());
        screen.logic().setServerSite(namedSite(first), GuiServerFilter());
        // Both starting sites must have WireGuard in use, or the index the row relies on would be
        // a different one.
        QCOMPARE(screen.model.selectedTunnelType(), TunnelType::wireGuard());
        screen.logic().setServerSite(namedSite(second), GuiServerFilter());
        QCOMPARE(screen.model.selectedTunnelType()->name(), used);
        // The index and the type are set by separate steps, so agreement is checked apart from the
        // type itself.
        QVERIFY(screen.showsTheTypeUsed());
        QCOMPARE(optionRows(screen.model), rows);
    }

    // The pin's tool tip names what a click would do, the address's tool tip the present state. An
    // address that is stored but switched off keeps its rows and is struck through.
    void pinnedIpRows_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("pinToolTip");
        QTest::addColumn<QString>("remoteToolTip");
        QTest::newRow("absent") << false << false << ""
                                << "";
        QTest::newRow("on")
            << true << true << "Disable pinned IP address."
            << "Pinned IP is turned on.\nYour public IP address will be 198.51.100.7.";
        QTest::newRow("off") << true << false << "Enable pinned IP address."
                             << "Pinned IP is turned off.\nYour public IP address will be random.";
    }
    void pinnedIpRows()
    {
        QFETCH(bool, stored);
        QFETCH(bool, enabled);
        QFETCH(QString, pinToolTip);
        QFETCH(QString, remoteToolTip);
        ConnectScreen screen;
        screen.logic().updateServerSiteLists(fullCatalogue());
        // Stored before the site is chosen, because the rows are filled from the settings when
        // setServerSite runs.
        if (stored) {
            GuiSettings settings;
            settings.setPinnedIp("FRA-Paris", QHostAddress("198.51.100.7"));
            settings.setPinnedIpEnabled("FRA-Paris", enabled);
        }
        screen.logic().setServerSite(paris(), GuiServerFilter());
        const QmlGuiConnectModel &m = screen.model;
        // The five flags go together: a stored address turns on all of them, a missing one turns
        // them all off.
        const QList<bool> rows { m.enableRemoteIpWidget(), m.enablePinServerIp(),
            m.enableRemoteIp(), m.enableRemoteIpLabel(), m.enableRemoteIpForget() };
        QCOMPARE(rows, QList<bool>({ stored, stored, stored, stored, stored }));
        QCOMPARE(screen.logic().currentSite().hasPinnedIp(), stored);
        // Without a stored address the rows are hidden, so there are no texts to compare.
        if (!stored)
            return;
        QCOMPARE(m.checkPinServerIp(), enabled);
        QCOMPARE(m.lineThroughPinIp(), !enabled);
        QCOMPARE(m.textRemoteIp(), QStringLiteral("198.51.100.7"));
        QCOMPARE(m.toolTipPinSerIp(), pinToolTip);
        QCOMPARE(m.toolTipRemoteIp(), remoteToolTip);
    }

    void pinnedIpClicksWriteAtOnce()
    {
        ConnectScreen screen;
        screen.logic().updateServerSiteLists(fullCatalogue());
        {
            GuiSettings settings;
            settings.setPinnedIp("FRA-Paris", QHostAddress("198.51.100.7"));
            settings.setPinnedIpEnabled("FRA-Paris", true);
        }
        screen.logic().setServerSite(paris(), GuiServerFilter());

        // The document writes the check box first, then reports the click.
        screen.model.setProperty("checkPinServerIp", false);
        screen.model.on_pinServerIp_clicked();
        // The backslash is how QSettings writes a group separator inside an INI key. Finding the
        // line now, with the screen still open, shows that the value was not held back until
        // shutdown.
        QVERIFY2(screen.settingsText().contains("FRA-Paris\\pinned-ip-enabled=false"),
            qPrintable(screen.settingsText()));
        QVERIFY(screen.model.lineThroughPinIp());
        // The logic's own copy of the site must follow too, since a connection starts from that
        // record.
        QVERIFY(!screen.logic().currentSite().isPinnedIpEnabled());

        // The address text turns the pin over.
        screen.model.on_remoteIp_clicked();
        QVERIFY(screen.settingsText().contains("FRA-Paris\\pinned-ip-enabled=true"));
        // Here the handler itself has to set the check box, because the click was on the text and
        // the document did not change it.
        QVERIFY(screen.model.checkPinServerIp());
        QVERIFY(!screen.model.lineThroughPinIp());

        screen.model.on_remoteIpForget_clicked();
        // The search covers both the address and its on/off key, so forgetting must remove the two
        // together.
        QVERIFY(!screen.settingsText().contains("pinned-ip"));
        QVERIFY(!screen.model.enableRemoteIpWidget());
        QVERIFY(!screen.model.enablePinServerIp());
        QVERIFY(!screen.model.enableRemoteIp());
        QVERIFY(!screen.model.enableRemoteIpLabel());
        QVERIFY(!screen.model.enableRemoteIpForget());
        QVERIFY(!screen.logic().currentSite().hasPinnedIp());
    }

    void dedicatedIpRows()
    {
        ConnectScreen screen;
        screen.logic().updateServerSiteLists(fullCatalogue());
        // The last argument gives the site a dedicated address, which is what brings up its rows.
        screen.logic().setServerSite(
            connectSite("USA", "Office", 32.78, -96.80, WireGuard, false, "203.0.113.9"),
            GuiServerFilter());
        QVERIFY(screen.model.enableDedicatedIpWidget());
        QVERIFY(screen.model.enableDedicatedIpLabel());
        QVERIFY(screen.model.enableDedicatedIp());
        QCOMPARE(screen.model.textDedicatedIp(), QStringLiteral("203.0.113.9"));
        QCOMPARE(screen.model.cityName(), QStringLiteral("Office"));

        screen.logic().setServerSite(paris(), GuiServerFilter());
        QVERIFY(!screen.model.enableDedicatedIpWidget());
        QVERIFY(!screen.model.enableDedicatedIpLabel());
        QVERIFY(!screen.model.enableDedicatedIp());
        // Only the flags change for a site without a dedicated address; the text keeps the last
        // one. It therefore means something only while the rows are shown.
        QCOMPARE(screen.model.textDedicatedIp(), QStringLiteral("203.0.113.9"));
    }

    void favoriteWritesAtOnce()
    {
        ConnectScreen screen;
        screen.logic().updateServerSiteLists(fullCatalogue());
        screen.logic().setServerSite(paris(), GuiServerFilter());
        QVERIFY(!screen.model.favorite());
        QSignalSpy favorite(&screen.model, &QmlGuiConnectModel::favoriteChanged);
        // Unlike the pin and auto-connect, this property writes when it is set, with no click
        // handler in between.
        screen.model.setProperty("favorite", true);
        QVERIFY2(screen.settingsText().contains("FRA-Paris\\favorite=true"),
            qPrintable(screen.settingsText()));
        QVERIFY(screen.logic().currentSite().isFavorite());
        QCOMPARE(favorite.count(), 1);

        screen.model.setProperty("favorite", false);
        // Looks only for the absence of a true value, so a removed key and a stored false both
        // pass.
        QVERIFY(!screen.settingsText().contains("FRA-Paris\\favorite=true"));
        QVERIFY(!screen.logic().currentSite().isFavorite());

        // Marked on the server-list screen: read back when that screen closes.
        GuiSettings().addFavorite("FRA-Paris");
        // The settings were changed behind the model's back, so it has to be told to read them
        // again.
        screen.logic().updateFavorite();
        QVERIFY(screen.model.favorite());
        // One signal for each real change: on, off, and on again after the settings are read.
        QCOMPARE(favorite.count(), 3);
    }

    void autoConnectWritesAtOnce()
    {
        ConnectScreen screen;
        screen.logic().updateServerSiteLists(fullCatalogue());
        screen.model.setProperty("enableAutoConnect", true);
        // Setting the property alone stores nothing. Only the click handler writes, so loading a
        // value into the check box does not count as the user's choice.
        QVERIFY(!screen.settingsText().contains("auto-connect-on-startup"));
        screen.model.on_autoConnectOnStartUp_clicked();
        QVERIFY2(screen.settingsText().contains("auto-connect-on-startup=true"),
            qPrintable(screen.settingsText()));

        // Changed directly in the settings, so the model still shows the old value until it loads
        // them again.
        BackendSettings().setAutoConnectOnStartup(false);
        QSignalSpy shown(&screen.model, &QmlGuiConnectModel::enableAutoConnectChanged);
        // Both loadConnectSettings and refreshConnectSettings must pick up a change made elsewhere
        // and signal it once; the count goes to 1 here and to 2 after the second call.
        screen.logic().loadConnectSettings();
        QVERIFY(!screen.model.enableAutoConnect());
        QCOMPARE(shown.count(), 1);
        BackendSettings().setAutoConnectOnStartup(true);
        screen.logic().refreshConnectSettings();
        QVERIFY(screen.model.enableAutoConnect());
        QCOMPARE(shown.count(), 2);
    }

    void loginStatus_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hasError");
        QTest::newRow("error")
            << "Host unreachable"
            << "Configuration could not be downloaded\nPlease retry or Connect VPN "
               "to download config\nError: Host unreachable"
            << true;
        QTest::newRow("success") << ""
                                 << "Login successful!" << false;
    }
    void loginStatus()
    {
        QFETCH(QString, error);
        QFETCH(QString, text);
        QFETCH(bool, hasError);
        ConnectScreen screen;
        // Starts with the opposite of the expected flag, so the check fails if the handler leaves
        // it untouched.
        screen.model.setLoginStatusHasError(!hasError);
        // Varies nothing but the error text. An empty one means success, even though the message
        // brings no connection parameters and no sites.
        const auto message = [](const QString &error) {
            return NewConfigDownloadedMessage(QSharedPointer<NullConnectionParameters>::create(),
                ServerSiteDetailsLists(), {}, error);
        };
        screen.logic().onNewConfigDownloaded(message(error));
        QCOMPARE(screen.model.loginStatusError(), text);
        QCOMPARE(screen.model.loginStatusHasError(), hasError);

        // A later message replaces the text whole.
        screen.logic().onNewConfigDownloaded(message(hasError ? "" : "Timed out"));
        QCOMPARE(screen.model.loginStatusHasError(), !hasError);
    }
};

KELVORAN_TEST_MAIN(TestQmlGuiConnectLogic)
#include "tst_qmlguiconnectlogic.moc"
