/*
 * Exercises QmlGuiConnectModel from C++ and from a small QML document, checking the values it
 * reads back, the signals it sends and the actions it puts off. Tests that need a model build
 * their own with null constructor arguments, fill its lists, then attach signal spies, so the
 * counts cover only the step under test. The functions ending in _data supply rows to the test of
 * the same name, and some rows carry lambdas so that one body can drive many setters. The global
 * server lists and GuiSettings are shared by all tests and are reset by init() before each row.
 */
#include "ConnectScreenFixture.h"
#include "LogCapture.h"
#include "NullOsAbstraction.h"
#include "TestMain.h"
#include "TestTime.h"
#include "WhenModalShown.h"

#include "model/GuiServerFilter.h"
#include "settings/BackendSettings.h"
#include "settings/GuiSettings.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <functional>
#include <memory>

using namespace kelvoran::test;

namespace {

using ModelAction = std::function<void(QmlGuiConnectModel &)>;

// Every property the documents bind, in declaration order.
const QStringList propertyNames { "serverSiteEnable", "protocolOpenVpnEnable",
    "protocolOpenConnectEnable", "connectEnable", "countryFlag", "countryFlagSvg", "countryName",
    "cityName", "enableTunnelType", "cipherTextOpenVpn", "enableAutoConnect", "iksInterfaceText",
    "enableIksInterface", "checkPinServerIp", "toolTipPinSerIp", "lineThroughPinIp",
    "toolTipRemoteIp", "textRemoteIp", "enableRemoteIpWidget", "enablePinServerIp",
    "enableRemoteIp", "enableRemoteIpLabel", "enableRemoteIpForget", "enableDedicatedIpWidget",
    "enableDedicatedIpLabel", "enableDedicatedIp", "textDedicatedIp",
    "enableOpenConnectConfigWidget", "enableOpenVpnConfigWidget", "enableWireGuardConfigWidget",
    "enableSTunnel", "enableShadowsocks", "enableWsstunnel", "enableStealthIcon",
    "enableStealthLabel", "enableObsTCPInfo", "enableSSLInfo", "checkSTunnel", "checkShadowsocks",
    "checkWsstunnel", "openVpnProtocolList", "openConnectProtocolList", "openVpnPortList",
    "wireguardPortList", "tunnelTypeList", "setProtocolOpenVpnAt", "enablePortOpenVpnSelection",
    "setPortOpenVpnAt", "cipherOpenVpnList", "enableCipherOpenVpnSelection",
    "enableOpenConnectSelection", "enableWireGuardSelection", "setIndexOpenConnectAt",
    "indexWireGuardPort", "setIndexTunnelType", "serverListEmpty", "showConnectDrawer",
    "shadowSocksPorts", "shadowSocksIndex", "wsstunnelPortList", "indexWsstunnelPort",
    "loginStatusError", "loginStatusHasError", "favorite" };

// What a document does with the model: reads every property, writes the
// writable ones, reads the entries and calls every invokable.
const char *document = R"(
import QtQml 2.12
QtObject {
    function run(names) {
        var m = connectModel
        for (var i = 0; i < names.length; ++i) {
            if (m[names[i]] === undefined)
                console.warn("no property " + names[i])
        }
        m.cipherTextOpenVpn = "AES-128-GCM"
        m.enableAutoConnect = true
        m.checkPinServerIp = true
        m.checkSTunnel = true
        m.checkShadowsocks = true
        m.checkWsstunnel = true
        m.showConnectDrawer = true
        m.shadowSocksIndex = 1
        m.favorite = true
        var texts = [m.openVpnProtocolList[0].text, m.openConnectProtocolList[0].text,
                     m.openVpnPortList[0].text, m.tunnelTypeList[0].text,
                     String(m.tunnelTypeList[0].isOpenConnect), String(m.wireguardPortList[0].port),
                     String(m.wsstunnelPortList[0].port), String(m.shadowSocksPorts[1])]
        m.on_protocolSelect_openVpn243_currentIndexChange(m.openVpnProtocolList[0])
        m.on_openConnectProtocolSelect_currentIndexChange(m.openConnectProtocolList[0])
        m.on_openConnectProtocolSelect_activated(m.openConnectProtocolList[0])
        m.on_portSelect_openVpn243_currentIndexChanged(0, m.openVpnPortList[0])
        m.on_cipherSelect_openVpn243_currentIndexChanged("AES-256-GCM")
        m.on_tunnelTypeSelect_currentIndexChanged(m.tunnelTypeList[0])
        m.on_tunnelTypeSelect_activated(m.tunnelTypeList[0])
        m.on_tunnelTypeSelect_activated(null)
        m.on_shadowSocksPort_currentIndexChanged(0)
        m.setIndexWireGuardPort(0)
        m.setIndexWsstunnelPort(0)
        m.on_wireguardPortSelect_activated()
        m.on_wsstunnelPortSelect_activated()
        m.on_protocolSelect_openVpn243_activated()
        m.on_portSelect_openVpn243_activated()
        m.on_cipherSelect_openVpn243_activated("AES-256-GCM")
        m.on_pinServerIp_clicked()
        m.on_remoteIp_clicked()
        m.on_remoteIpForget_clicked()
        m.on_autoConnectOnStartUp_clicked()
        m.on_selectServerSite_clicked()
        m.on_settings_linkActivated()
        m.on_connect_clicked()
        return texts.join(",")
    }
}
)";

// The gear opens the settings dialog modally: it is cancelled once it shows.
std::shared_ptr<const kelvoran::test::ModalRun> cancelSettingsDialogWhenShown()
{
    // Call this before the click that opens the dialog, because a modal dialog holds its caller
    // until it closes. The returned run lets a test check afterwards that the dialog was closed; a
    // caller that doesn't need this can drop it.
    return kelvoran::test::whenModalShown<QDialog>([](QDialog *dialog) { dialog->reject(); });
}

// Cipher options of one fixture site over TCP, used to fill OpenVPN port entries.
// entriesCarryTheirData() relies on the result holding exactly one element.
OpenVpnConfigCipherList tcpOptions()
{
    return tokyo().openVpnCipherOptionsFor(ConnectVia::tcp());
}

} // namespace

// Lets QTest::addColumn and QFETCH keep a ModelAction in a test table, which works through
// QVariant. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(ModelAction)

class TestQmlGuiConnectModel : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again before every data row, so no row
    // sees the lists or settings of the one before.
    void init()
    {
        // A model decides at construction whether the server list is empty, so a catalogue left in
        // this global would change how the next model starts.
        globalServerSiteDetailsLists() = ServerSiteDetailsLists();
        GuiSettings().reset();
    }

    void declaresTheDocumentsInterface()
    {
        // The offset skips what QObject itself declares, such as objectName, so only the model's
        // own properties are listed.
        const QMetaObject &meta = QmlGuiConnectModel::staticMetaObject;
        QStringList declared;
        for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
            declared << meta.property(i).name();
        // Order counts as well as content: a property that is added, renamed or moved needs the
        // same change in propertyNames.
        QCOMPARE(declared, propertyNames);
        int signalCount = 0;
        // The comparison yields 0 or 1, so slots and invokables add nothing to the sum. A new
        // signal has to raise the expected number, even if no document connects to it.
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
            signalCount += meta.method(i).methodType() == QMetaMethod::Signal;
        QCOMPARE(signalCount, 68);
    }

    void documentUsesEveryPropertyAndInvokable()
    {
        QmlGuiConnectModel model(nullptr, nullptr);
        NullOsAbstraction os;
        model.helper()->setOsAbstraction(&os);
        // run() clicks the settings gear halfway through. Without this the modal dialog would stay
        // open and invokeMethod() below would not return.
        cancelSettingsDialogWhenShown();
        // The document reads element 0 of each list and element 1 of the shadowsocks ports, so
        // every list needs an entry, and that one needs two, before run() starts.
        model.addOpenVpnProtocol("TCP", ConnectVia::tcp());
        model.addOpenConnectProtocol("UDP", ConnectVia::udp());
        model.addOpenVpnPort("443", tcpOptions());
        model.addTunnelType("OpenConnect", TunnelType::openConnect());
        model.addWireGuardPort(WireGuardPort());
        model.addWsTunnelPort(WsTunnelPort());
        model.setShadowSocksPorts({ 8388, 8389 }, 8388);
        QSignalSpy selectServerSite(&model, &QmlGuiConnectModel::selectServerSite);
        QSignalSpy trayIcon(&model, &QmlGuiConnectModel::attachTrayIcon);
        QSignalSpy noTrayIcon(&model, &QmlGuiConnectModel::detachTrayIcon);
        QSignalSpy startVpn(&model, &QmlGuiConnectModel::startVpn);

        // Locals are destroyed in reverse order: the root object goes first, then the component
        // and the engine, and last the model that the context property points to. Declaring the
        // engine before the model would turn this round.
        QQmlEngine engine;
        engine.setOutputWarningsToStandardError(false);
        QList<QQmlError> engineWarnings;
        // Script errors reach the engine's warnings signal, while console.warn() goes to the
        // message log. Both are collected, because either one means that the document and the
        // model disagree.
        connect(&engine, &QQmlEngine::warnings, this,
            [&engineWarnings](const QList<QQmlError> &w) { engineWarnings << w; });
        // Has to be set before create(), so that the name resolves in the document's context.
        engine.rootContext()->setContextProperty("connectModel", &model);
        QQmlComponent component(&engine);
        // The source comes from memory; the URL only gives it a name in error messages and a base
        // for relative paths.
        component.setData(document, QUrl("qrc:/ConnectModelUse.qml"));
        // Starts before create(), so warnings from loading the document count as well as those
        // from run(). A property missing from the model reads as undefined in script and ends up
        // here as a "no property" line.
        LogCapture log(LogCapture::Forwarding::On);
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QVariant texts;
        // Untyped QML functions take and return QVariant, hence the wrapping. The call counts as
        // made even if the script throws halfway; texts then stays empty and the error lands in
        // engineWarnings.
        QVERIFY(QMetaObject::invokeMethod(root.get(), "run", Q_RETURN_ARG(QVariant, texts),
            Q_ARG(QVariant, QVariant(propertyNames))));
        // 1443 and 8458 are the ports of default-constructed WireGuardPort and WsTunnelPort
        // entries, "true" is isOpenConnect of the tunnel type, and 8389 is the second shadowsocks
        // port.
        QCOMPARE(texts.toString(), QStringLiteral("TCP,UDP,443,OpenConnect,true,1443,8458,8389"));
        // startVpn comes only after on_connect_clicked() has returned to the event loop, so the
        // test has to wait for it.
        QTRY_COMPARE(startVpn.count(), 1);
        QCOMPARE(log.lines(QtWarningMsg), QStringList());
        QCOMPARE(log.lines(QtCriticalMsg), QStringList());
        QVERIFY(engineWarnings.isEmpty());

        QCOMPARE(model.enableAutoConnect(), true);
        // With empty lists the model answers TCP for OpenConnect and UDP for OpenVPN. The values
        // here are the opposite ones, so they prove that the choices made by the document took
        // effect.
        QCOMPARE(model.selectedOpenConnectConnectVia(), ConnectVia::udp());
        QCOMPARE(model.selectedOpenVpnConnectVia(), ConnectVia::tcp());
        // The activations refilled the rows from the current site, the empty
        // record: no port entries, so the group the document reported stays invalid.
        QCOMPARE(model.openVpnPortCount(), 0);
        QVERIFY(!model.isSelectedPortGroupValid());
        // The document wrote AES-128-GCM and later called both cipher handlers with AES-256-GCM.
        // The property has to keep the written text.
        QCOMPARE(model.cipherTextOpenVpn(), QStringLiteral("AES-128-GCM"));
        // The document wrote 1, then reported 0 through the combo box handler, and the later call
        // wins.
        QCOMPARE(model.shadowSocksIndex(), 0);
        QCOMPARE(selectServerSite.count(), 1);
        // Which of the two signals comes depends on the tray setting, so only the sum is fixed:
        // one visit to the settings gives one signal.
        QCOMPARE(trayIcon.count() + noTrayIcon.count(), 1);
        // Writing the property does not store the setting. The value is here because the document
        // set the box first and then called on_autoConnectOnStartUp_clicked().
        QCOMPARE(BackendSettings().autoConnectOnStartup(), true);
    }

    // Each row's action runs twice on a fresh model. An expected count of 2 means the setter
    // signals even when the value stays the same; 0 means that neither call signals.
    void settersEmitAlsoWhenUnchanged_data()
    {
        QTest::addColumn<ModelAction>("write");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<int>("emitted");
        // Taking the action as a ModelAction converts each lambda to the column's type. Streaming
        // a bare lambda into the row would not match that type.
        const auto row = [](const char *name, ModelAction write, const char *signal, int emitted) {
            QTest::newRow(name) << write << QByteArray(signal) << emitted;
        };
        row(
            "serverSiteEnable", [](QmlGuiConnectModel &m) { m.setServerSiteEnable(false); },
            "serverSiteEnableChanged", 2);
        row(
            "countryFlag", [](QmlGuiConnectModel &m) { m.setCountryFlag(""); },
            "countryFlagChanged", 2);
        // The SVG flag has no change signal of its own and shares the one of countryFlag.
        row(
            "countryFlagSvg", [](QmlGuiConnectModel &m) { m.setCountryFlagSvg(""); },
            "countryFlagChanged", 2);
        row(
            "cipherTextOpenVpn", [](QmlGuiConnectModel &m) { m.setCipherTextOpenVpn(""); },
            "cipherTextOpenVpnChanged", 2);
        row(
            "checkPinServerIp", [](QmlGuiConnectModel &m) { m.setCheckPinServerIp(false); },
            "checkPinServerIpChanged", 2);
        row(
            "checkSTunnel", [](QmlGuiConnectModel &m) { m.setCheckSTunnel(false); },
            "checkSTunnelChanged", 2);
        row(
            "showConnectDrawer", [](QmlGuiConnectModel &m) { m.setShowConnectDrawer(false); },
            "showConnectDrawerChanged", 2);
        row(
            "indexWireGuardPort", [](QmlGuiConnectModel &m) { m.setIndexWireGuardPort(0); },
            "indexWireGuardPortChanged", 2);
        row(
            "indexWsstunnelPort", [](QmlGuiConnectModel &m) { m.setIndexWsstunnelPort(0); },
            "indexWsstunnelPortChanged", 2);
        row(
            "setIndexTunnelType",
            [](QmlGuiConnectModel &m) { m.setIndexTunnelType(0, TunnelType::openVpn()); },
            "setIndexTunnelTypeChanged", 2);
        // This model holds no port entries, so the signal comes even though no entry carries the
        // given text.
        row(
            "setPortOpenVpnAt", [](QmlGuiConnectModel &m) { m.setPortOpenVpnAt("Auto"); },
            "setPortOpenVpnAtChanged", 2);
        row(
            "loginStatusError", [](QmlGuiConnectModel &m) { m.setLoginStatusError(""); },
            "loginStatusErrorChanged", 2);
        row(
            "favorite", [](QmlGuiConnectModel &m) { m.setFavorite(false); }, "favoriteChanged", 2);
        row(
            "favorite shown", [](QmlGuiConnectModel &m) { m.showFavorite(false); },
            "favoriteChanged", 2);
        // The two ways of setting the auto-connect box differ: showEnableAutoConnect() signals
        // each time, setEnableAutoConnect() in the next row not even on its first call. Code that
        // has to move a bound box needs the show variant.
        row(
            "autoconnect shown", [](QmlGuiConnectModel &m) { m.showEnableAutoConnect(false); },
            "enableAutoConnectChanged", 2);
        row(
            "autoconnect written", [](QmlGuiConnectModel &m) { m.setEnableAutoConnect(true); },
            "enableAutoConnectChanged", 0);
        // The index starts at 0, so neither write changes it. Unlike the setters above, this one
        // signals only on a real change, which shadowSocksIndexEmitsOnChange() shows with index 2.
        row(
            "same shadowsocks index", [](QmlGuiConnectModel &m) { m.setShadowSocksIndex(0); },
            "shadowSocksPortChanged", 0);
        row(
            "shadowsocks index by the combo",
            [](QmlGuiConnectModel &m) { m.on_shadowSocksPort_currentIndexChanged(0); },
            "shadowSocksPortChanged", 0);
    }
    void settersEmitAlsoWhenUnchanged()
    {
        QFETCH(ModelAction, write);
        QFETCH(QByteArray, signal);
        QFETCH(int, emitted);
        QmlGuiConnectModel model(nullptr, nullptr);
        // The leading "2" is the code that Qt's SIGNAL() macro puts before a signature. Adding it
        // by hand allows a spy on a signal whose name is known only at run time.
        QSignalSpy spy(&model, QByteArray("2" + signal + "()").constData());
        // A misspelt signal name would give a spy that counts nothing, and the rows expecting 0
        // would then pass for the wrong reason.
        QVERIFY(spy.isValid());
        write(model);
        write(model);
        QCOMPARE(spy.count(), emitted);
    }

    // At most one of the three tunnels is checked at a time. Before each write exactly one is on,
    // namely the one named in the first column.
    void secureTunnelsExcludeOneAnother_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("write");
        QTest::addColumn<bool>("value");
        // Checks after the write: STunnel, ShadowSocks, WsTunnel, then the two side flags.
        QTest::addColumn<QString>("checks");
        QTest::addColumn<bool>("stealthIcon");
        QTest::addColumn<bool>("sslInfo");
        // Change signals of the three checks: STunnel, ShadowSocks, WsTunnel.
        QTest::addColumn<QString>("signalled");
        // ShadowSocks is on (010) and STunnel gets checked, which gives 100. All three signals
        // come, even that of WsTunnel, which was off before and after: switching one on notifies
        // for the whole group.
        QTest::newRow("stunnel on") << "shadowsocks"
                                    << "stunnel" << true << "100" << false << true << "111";
        // Switching off touches only the tunnel that is written, so its signal is the only one. In
        // all rows sslInfo is true exactly when STunnel is checked, and stealthIcon exactly when
        // ShadowSocks is.
        QTest::newRow("stunnel off") << "stunnel"
                                     << "stunnel" << false << "000" << false << false << "100";
        QTest::newRow("shadowsocks on") << "stunnel"
                                        << "shadowsocks" << true << "010" << true << false << "111";
        QTest::newRow("shadowsocks off")
            << "shadowsocks"
            << "shadowsocks" << false << "000" << false << false << "010";
        QTest::newRow("wstunnel on") << "shadowsocks"
                                     << "wstunnel" << true << "001" << false << false << "111";
        // Unchecking a tunnel that is already off still sends its own signal and leaves the
        // checked STunnel alone.
        QTest::newRow("wstunnel off") << "stunnel"
                                      << "wstunnel" << false << "100" << false << true << "001";
    }
    void secureTunnelsExcludeOneAnother()
    {
        QFETCH(QString, before);
        QFETCH(QString, write);
        QFETCH(bool, value);
        QFETCH(QString, checks);
        QFETCH(bool, stealthIcon);
        QFETCH(bool, sslInfo);
        QFETCH(QString, signalled);
        QmlGuiConnectModel model(nullptr, nullptr);
        // Goes through the property system, as a document does, rather than calling the setters
        // directly. Any name other than the first two is taken as WsTunnel.
        const auto check = [&model](const QString &tunnel, bool on) {
            if (tunnel == "stunnel")
                model.setProperty("checkSTunnel", on);
            else if (tunnel == "shadowsocks")
                model.setProperty("checkShadowsocks", on);
            else
                model.setProperty("checkWsstunnel", on);
        };
        // Comes before the spies are attached, so the signals of the starting state are not
        // counted.
        check(before, true);
        QSignalSpy sTunnel(&model, &QmlGuiConnectModel::checkSTunnelChanged);
        QSignalSpy shadowsocks(&model, &QmlGuiConnectModel::checkShadowsocksChanged);
        QSignalSpy wsTunnel(&model, &QmlGuiConnectModel::checkWsstunnelChanged);
        check(write, value);
        // QString::number() turns each bool into 0 or 1, which gives a three-digit string such as
        // 010 in the column order STunnel, ShadowSocks, WsTunnel.
        const QString shown = QString::number(model.checkSTunnel())
            + QString::number(model.checkShadowsocks()) + QString::number(model.checkWsstunnel());
        QCOMPARE(shown, checks);
        QCOMPARE(model.enableStealthIcon(), stealthIcon);
        QCOMPARE(model.enableSSLInfo(), sslInfo);
        QCOMPARE(QString::number(sTunnel.count()) + QString::number(shadowsocks.count())
                + QString::number(wsTunnel.count()),
            signalled);
    }

    // STunnel needs TCP, and ShadowSocks needs TCP and a site that offers it. The UDP row uses a
    // site with shadowsocks, so there the transport alone is what disables it.
    void protocolRuleFollowsTheTransport_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::addColumn<bool>("siteHasShadowSocks");
        QTest::addColumn<bool>("sTunnel");
        QTest::addColumn<bool>("shadowsocks");
        QTest::newRow("udp") << false << true << false << false;
        QTest::newRow("tcp, site with shadowsocks") << true << true << true << true;
        QTest::newRow("tcp, site without") << true << false << true << false;
    }
    void protocolRuleFollowsTheTransport()
    {
        QFETCH(bool, tcp);
        QFETCH(bool, siteHasShadowSocks);
        QFETCH(bool, sTunnel);
        QFETCH(bool, shadowsocks);
        QmlGuiConnectModel model(nullptr, nullptr);
        // The site is set before the protocol is selected, because the rule looks at both when it
        // decides about ShadowSocks.
        model.helper()->setServerSite(siteHasShadowSocks ? berlin() : aachen(), GuiServerFilter());
        // UDP is added first and so has index 0, TCP index 1. The conditional expressions below
        // depend on this order.
        model.addOpenVpnProtocol("UDP", ConnectVia::udp());
        model.addOpenVpnProtocol("TCP", ConnectVia::tcp());
        // Gives the UDP row a check to take away and the TCP row one to keep. It runs before the
        // spies, so its own signals are not counted.
        model.setCheckSTunnel(true);
        QSignalSpy sTunnelChanged(&model, &QmlGuiConnectModel::checkSTunnelChanged);
        QSignalSpy shadowsocksChanged(&model, &QmlGuiConnectModel::checkShadowsocksChanged);
        QSignalSpy selected(&model, &QmlGuiConnectModel::setProtocolOpenVpnAtChanged);
        model.selectOpenVpnProtocol(tcp ? 1 : 0);
        QCOMPARE(model.protocolOpenVpnAt(), tcp ? 1 : 0);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(model.selectedOpenVpnConnectVia(), tcp ? ConnectVia::tcp() : ConnectVia::udp());
        // The transport number is 1 for TCP and 0 for UDP. It equals the list index here only
        // because of the order in which the entries were added.
        QCOMPARE(model.selectedOpenVpnTransport(), tcp ? 1 : 0);
        QCOMPARE(model.enableSTunnel(), sTunnel);
        QCOMPARE(model.enableShadowsocks(), shadowsocks);
        // WsTunnel stays available with either transport and with either site.
        QVERIFY(model.enableWsstunnel());
        // UDP takes the checks away, each with its signal; TCP leaves them.
        QCOMPARE(model.checkSTunnel(), tcp);
        QCOMPARE(sTunnelChanged.count(), tcp ? 0 : 1);
        // With STunnel checked, ShadowSocks was already off, yet the switch to UDP signals it too.
        QCOMPARE(shadowsocksChanged.count(), tcp ? 0 : 1);

        // The document's report of the shown entry takes the same rule.
        model.on_protocolSelect_openVpn243_currentIndexChange(nullptr);
        // A null entry leaves the transport that was selected by index in place.
        QCOMPARE(model.selectedOpenVpnConnectVia(), tcp ? ConnectVia::tcp() : ConnectVia::udp());
    }

    // In an empty list even index 0 is out of range: no signal is sent, and the selected transport
    // stays at the UDP fallback.
    void selectingAProtocolWithoutEntriesDoesNothing()
    {
        QmlGuiConnectModel model(nullptr, nullptr);
        QSignalSpy selected(&model, &QmlGuiConnectModel::setProtocolOpenVpnAtChanged);
        model.selectOpenVpnProtocol(0);
        QCOMPARE(selected.count(), 0);
        QCOMPARE(model.selectedOpenVpnConnectVia(), ConnectVia::udp());
    }

    // The index stands at 1 before each row. A selected port that is in the list moves the index
    // to its last occurrence; one that is absent leaves the index where it is.
    void shadowSocksPortsKeepOrMoveTheIndex_data()
    {
        QTest::addColumn<QList<int>>("ports");
        QTest::addColumn<int>("selectedPort");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("selected");
        QTest::newRow("present") << QList<int> { 8388, 8389, 443 } << 443 << 2 << 443;
        // 8389 stands at positions 0 and 2, and the index goes to 2.
        QTest::newRow("twice: the last") << QList<int> { 8389, 8388, 8389 } << 8389 << 2 << 8389;
        QTest::newRow("absent keeps the index")
            << QList<int> { 8388, 8389, 443 } << 9999 << 1 << 8389;
        // 9999 is not in the list, so the index stays at 1 although only position 0 exists. The
        // selected port then falls back to 8388, the first entry.
        QTest::newRow("absent, index past the end") << QList<int> { 8388 } << 9999 << 1 << 8388;
    }
    void shadowSocksPortsKeepOrMoveTheIndex()
    {
        QFETCH(QList<int>, ports);
        QFETCH(int, selectedPort);
        QFETCH(int, index);
        QFETCH(int, selected);
        QmlGuiConnectModel model(nullptr, nullptr);
        // Starting at 1 rather than 0 lets the rows tell a kept index from one that was reset.
        model.setShadowSocksIndex(1);
        QStringList order;
        connect(&model, &QmlGuiConnectModel::shadowSocksPortListChanged, this,
            [&order] { order << "list"; });
        connect(&model, &QmlGuiConnectModel::shadowSocksPortChanged, this,
            [&order] { order << "index"; });
        model.setShadowSocksPorts(ports, selectedPort);
        // The list has to be announced before the index, otherwise a combo box would apply the new
        // index to its old entries. The index signal comes even in the rows where the index stays
        // at 1, which setShadowSocksIndex() would not do.
        QCOMPARE(order, QStringList({ "list", "index" }));
        QCOMPARE(model.shadowSocksIndex(), index);
        QCOMPARE(model.selectedShadowSocksPort(), selected);
        QCOMPARE(model.shadowSocksPorts().size(), ports.size());
        QCOMPARE(model.shadowSocksPorts().first().toInt(), ports.first());
    }

    // Every reader has to give a usable answer before any list is filled, since a document can
    // bind to the model at that stage. The ports 1443 and 8458 equal those of default-constructed
    // entries.
    void readBacksWithEmptyLists()
    {
        QmlGuiConnectModel model(nullptr, nullptr);
        QVERIFY(!model.hasOpenVpnProtocols());
        QVERIFY(!model.hasOpenConnectProtocols());
        QVERIFY(!model.hasWireGuardPorts());
        QVERIFY(!model.hasWsTunnelPorts());
        QCOMPARE(model.selectedOpenVpnConnectVia(), ConnectVia::udp());
        QCOMPARE(model.selectedOpenVpnTransport(), 0);
        QCOMPARE(model.selectedOpenConnectConnectVia(), ConnectVia::tcp());
        QCOMPARE(model.selectedWireGuardPort(), 1443);
        QCOMPARE(model.selectedWsTunnelPort(), 8458);
        QCOMPARE(model.selectedTunnelType(), TunnelType::openVpn());
        QVERIFY(!model.isSelectedPortGroupValid());
        QVERIFY(!model.selectedPortHasSTunnel());
        // The group has one element even while it is invalid, so callers have to ask
        // isSelectedPortGroupValid() and can't go by the size.
        QCOMPARE(model.selectedPortGroup().size(), 1);
        // Capturing starts only here, so the lines compared below come from the one call to
        // selectedShadowSocksPort(), which returns 0 and warns when the list is empty.
        LogCapture log;
        QCOMPARE(model.selectedShadowSocksPort(), 0);
        QCOMPARE(log.lines(), QStringList { "Warning: no valid shadowsocks port available" });
    }

    // Both lists hold two entries, so 0 and 1 are the valid indexes and 2 is the first one beyond
    // them. Any other index, including -1, gives the fallbacks 1443 and 8458 instead of a
    // neighbouring entry.
    void selectedPortsNeverReadOutsideTheList_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("wireGuard");
        QTest::addColumn<int>("wsTunnel");
        QTest::newRow("first") << 0 << 51820 << 80;
        QTest::newRow("second") << 1 << 9443 << 443;
        QTest::newRow("past the end") << 2 << 1443 << 8458;
        QTest::newRow("far past the end") << 1000000 << 1443 << 8458;
        QTest::newRow("negative") << -1 << 1443 << 8458;
    }
    void selectedPortsNeverReadOutsideTheList()
    {
        QFETCH(int, index);
        QFETCH(int, wireGuard);
        QFETCH(int, wsTunnel);
        QmlGuiConnectModel model(nullptr, nullptr);
        for (int port : { 51820, 9443 }) {
            WireGuardPort entry;
            entry.setPort(port);
            model.addWireGuardPort(entry);
        }
        for (int port : { 80, 443 }) {
            WsTunnelPort entry;
            entry.setPort(port);
            model.addWsTunnelPort(entry);
        }
        model.setIndexWireGuardPort(index);
        model.setIndexWsstunnelPort(index);
        QCOMPARE(model.selectedWireGuardPort(), wireGuard);
        QCOMPARE(model.selectedWsTunnelPort(), wsTunnel);
    }

    // Covers the four lists whose entries are QObjects and therefore have a lifetime. WireGuard
    // and WsTunnel ports are stored as plain values and need no such test.
    void clearingAListRetiresItsEntries_data()
    {
        QTest::addColumn<ModelAction>("fill");
        QTest::addColumn<ModelAction>("clear");
        QTest::addColumn<QByteArray>("property");
        QTest::newRow("tunnel types") << ModelAction([](QmlGuiConnectModel &m) {
            m.addTunnelType("WireGuard", TunnelType::wireGuard());
        }) << ModelAction([](QmlGuiConnectModel &m) { m.clearTunnelTypes(); })
                                      << QByteArray("tunnelTypeList");
        QTest::newRow("openvpn protocols") << ModelAction([](QmlGuiConnectModel &m) {
            m.addOpenVpnProtocol("TCP", ConnectVia::tcp());
        }) << ModelAction([](QmlGuiConnectModel &m) { m.clearOpenVpnProtocols(); })
                                           << QByteArray("openVpnProtocolList");
        QTest::newRow("openconnect protocols") << ModelAction([](QmlGuiConnectModel &m) {
            m.addOpenConnectProtocol("TCP", ConnectVia::tcp());
        }) << ModelAction([](QmlGuiConnectModel &m) { m.clearOpenConnectProtocols(); })
                                               << QByteArray("openConnectProtocolList");
        QTest::newRow("openvpn ports")
            << ModelAction([](QmlGuiConnectModel &m) { m.addOpenVpnPort("Auto", tcpOptions()); })
            << ModelAction([](QmlGuiConnectModel &m) { m.clearOpenVpnPorts(); })
            << QByteArray("openVpnPortList");
    }
    void clearingAListRetiresItsEntries()
    {
        QFETCH(ModelAction, fill);
        QFETCH(ModelAction, clear);
        QFETCH(QByteArray, property);
        QmlGuiConnectModel model(nullptr, nullptr);
        // Clearing a list that was never filled has to be harmless, so it is tried before anything
        // else.
        clear(model);
        fill(model);
        fill(model);
        const QVariantList entries = model.property(property).toList();
        QCOMPARE(entries.size(), 2);
        // A QPointer turns null when its object is destroyed, so the test can watch the entries
        // without reading freed memory.
        const QPointer<QObject> first = entries.first().value<QObject *>();
        const QPointer<QObject> second = entries.last().value<QObject *>();
        QVERIFY(first && second && first != second);
        // Without a QObject parent the entries are not destroyed through the object tree; the
        // model has to see to it itself.
        QCOMPARE(first->parent(), nullptr);
        // Builds the signal's signature from the property name, for example
        // tunnelTypeListChanged() for tunnelTypeList.
        QSignalSpy changed(&model, QByteArray("2" + property + "Changed()").constData());
        clear(model);
        // One signal covers the whole clear, not one for each of the two entries.
        QCOMPARE(changed.count(), 1);
        // A binding may still read QML's copy of the old list while the new
        // one is filled: the old entries go only when the event loop turns.
        QVERIFY(first && second);
        QVERIFY(!first->property("text").toString().isEmpty());
        // Delivers the pending deleteLater() calls for all objects at once, standing in for the
        // turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first);
        QVERIFY(!second);
        QCOMPARE(model.property(property).toList().size(), 0);
        // Clearing an empty list sends nothing, so the count stays at 1.
        clear(model);
        QCOMPARE(changed.count(), 1);

        // Destroying the model destroys the entries it still holds, and the
        // cleared ones whose turn has not come.
        std::unique_ptr<QmlGuiConnectModel> held(new QmlGuiConnectModel(nullptr, nullptr));
        fill(*held);
        const QPointer<QObject> retired
            = held->property(property).toList().first().value<QObject *>();
        clear(*held);
        fill(*held);
        const QPointer<QObject> left = held->property(property).toList().first().value<QObject *>();
        QVERIFY(retired && left);
        // No event loop turn lies between the clear above and this reset, so the retired entry can
        // only be gone because the model's destruction took it along.
        held.reset();
        QVERIFY(!retired);
        QVERIFY(!left);
    }

    void entriesCarryTheirData()
    {
        const OpenVpnConfigCipherList options = tcpOptions();
        OpenVpnPort port("Auto", options);
        // Clearing the copy must not reach into the entry, which still has to return its full list
        // of one element.
        OpenVpnConfigCipherList copy = port.options();
        copy.clear();
        QVERIFY(sameCipherOptions(port.options(), options));
        QCOMPARE(port.options().size(), 1);

        QCOMPARE(WireGuardPort().port(), 1443);
        QCOMPARE(WsTunnelPort().port(), 8458);
        WireGuardPort wireGuard;
        wireGuard.setPort(51820);
        const QVariant wireGuardValue = QVariant::fromValue(wireGuard);
        const QVariant wsTunnelValue = QVariant::fromValue(WsTunnelPort());
        QmlGuiConnectModel model(nullptr, nullptr);
        QCOMPARE(QByteArray(wireGuardValue.typeName()), QByteArray("WireGuardPort"));
        QCOMPARE(QByteArray(wsTunnelValue.typeName()), QByteArray("WsTunnelPort"));
        // The type has to be found by its plain name as text, and that lookup has to give the same
        // id as the value stored in the QVariant.
        QCOMPARE(QMetaType::type("WireGuardPort"), wireGuardValue.userType());
        QCOMPARE(QMetaType::type("WsTunnelPort"), wsTunnelValue.userType());
        QCOMPARE(wireGuardValue.value<WireGuardPort>().port(), 51820);
        model.addWireGuardPort(wireGuard);
        QCOMPARE(model.wireguardPortList().first().value<WireGuardPort>().port(), 51820);
        QCOMPARE(model.wireGuardPortAt(0), 51820);

        OpenVpnProtocol protocol("Stealth Proxy", ConnectVia::tcpWithStealthProxy());
        QCOMPARE(protocol.text(), QStringLiteral("Stealth Proxy"));
        QCOMPARE(protocol.connectVia(), ConnectVia::tcpWithStealthProxy());
    }

    void isOpenConnectByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("openConnect");
        // Rows come from the list of all tunnel types, so a new type is covered without an edit
        // here. Exactly the openConnect() instance is expected to answer true.
        for (const TunnelType *type : allTunnelTypes())
            QTest::newRow(qPrintable(type->name()))
                << type->name() << (type == TunnelType::openConnect());
    }
    void isOpenConnectByName()
    {
        QFETCH(QString, name);
        QFETCH(bool, openConnect);
        // The displayed text is deliberately no tunnel type name: the answer has to come from the
        // type and not from what the user reads.
        const TunnelTypeList entry("shown text", TunnelType::fromName(name));
        QCOMPARE(entry.isOpenConnect(), openConnect);
        QCOMPARE(entry.property("isOpenConnect").toBool(), openConnect);
    }

    void modelBuiltWithoutServerListsStaysEmpty()
    {
        // init() has emptied the global lists, so this model starts with no site and everything
        // disabled.
        QmlGuiConnectModel model(nullptr, nullptr);
        QVERIFY(model.serverListEmpty());
        QVERIFY(!model.serverSiteEnable());
        QVERIFY(!model.connectEnable());
        QVERIFY(!model.protocolOpenVpnEnable());
        QVERIFY(!model.protocolOpenConnectEnable());
        QCOMPARE(model.countryName(), QString());
        QCOMPARE(model.cityName(), QString());
        QCOMPARE(model.countryFlag(), QString());

        globalServerSiteDetailsLists() = fullCatalogue();
        model.helper()->updateServerSiteLists(fullCatalogue());
        QVERIFY(model.serverSiteEnable());
        QVERIFY(!model.countryName().isEmpty());
        // The update through the helper enables the site and fills in the country, but
        // serverListEmpty keeps the value it got at construction. Only a model built after the
        // global lists were filled, like the next one, reports false.
        QVERIFY(model.serverListEmpty());

        QmlGuiConnectModel later(nullptr, nullptr);
        QVERIFY(!later.serverListEmpty());
    }

    void connectIsDeferredToTheNextTurn()
    {
        QmlGuiConnectModel model(nullptr, nullptr);
        QSignalSpy started(&model, &QmlGuiConnectModel::startVpn);
        model.on_connect_clicked();
        // Has to be checked before the event loop runs again: a handler that emitted startVpn
        // directly would already show 1 here.
        QCOMPARE(started.count(), 0);
        QTRY_COMPARE(started.count(), 1);
    }

    void settingsGearSetsTheTrayIcon_data()
    {
        QTest::addColumn<bool>("trayIcon");
        QTest::newRow("tray icon on") << true;
        QTest::newRow("tray icon off") << false;
    }
    void settingsGearSetsTheTrayIcon()
    {
        QFETCH(bool, trayIcon);
        // Offscreen there is no tray host: a host is assumed.
        GuiSettings::setSystemTrayProbe([] { return true; });
        // Stored before the gear is clicked, since this setting decides which of the two tray
        // signals follows.
        GuiSettings().setTrayIconEnabled(trayIcon);
        QmlGuiConnectModel model(nullptr, nullptr);
        NullOsAbstraction os;
        model.helper()->setOsAbstraction(&os);
        const auto settings = cancelSettingsDialogWhenShown();
        QSignalSpy attach(&model, &QmlGuiConnectModel::attachTrayIcon);
        QSignalSpy detach(&model, &QmlGuiConnectModel::detachTrayIcon);
        model.on_settings_linkActivated();
        KELVORAN_VERIFY_CLOSED(settings);
        // The signal comes although the dialog was cancelled, and only one of the pair is sent:
        // attach if the setting is on, detach if it is off.
        QCOMPARE(attach.count(), trayIcon ? 1 : 0);
        QCOMPARE(detach.count(), trayIcon ? 0 : 1);
        // The probe is static and outlives this test, so it is set to report no tray for the tests
        // that follow.
        GuiSettings::setSystemTrayProbe([] { return false; });
    }

    void shadowSocksIndexEmitsOnChange()
    {
        QmlGuiConnectModel model(nullptr, nullptr);
        QSignalSpy spy(&model, &QmlGuiConnectModel::shadowSocksPortChanged);
        // The first call moves the index from 0 to 2 and signals; the second changes nothing and
        // stays silent. The index is accepted although the port list is empty.
        model.setShadowSocksIndex(2);
        model.setShadowSocksIndex(2);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(model.shadowSocksIndex(), 2);
        // Writing the box stores only; the click that follows stores the setting.
        model.setEnableAutoConnect(true);
        QVERIFY(model.enableAutoConnect());
        QCOMPARE(BackendSettings().autoConnectOnStartup(), false);
    }
};

// The class uses Q_OBJECT inside a source file, so the file that moc generates is included below
// it, where the complete class is known.
KELVORAN_TEST_MAIN(TestQmlGuiConnectModel)
#include "tst_qmlguiconnectmodel.moc"
