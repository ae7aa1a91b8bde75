#include "ConnectScreenFixture.h"
#include "LogCapture.h"
#include "TestMain.h"

#include "model/GuiServerFilter.h"
#include "settings/BackendSettings.h"
#include "settings/GuiSettings.h"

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

OpenVpnConfigCipherList tcpOptions()
{
    return tokyo().openVpnCipherOptionsFor(ConnectVia::tcp());
}

} // namespace

Q_DECLARE_METATYPE(ModelAction)

class TestQmlGuiConnectModel : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        globalServerSiteDetailsLists() = ServerSiteDetailsLists();
        GuiSettings().reset();
    }

    void declaresTheDocumentsInterface()
    {
        const QMetaObject &meta = QmlGuiConnectModel::staticMetaObject;
        QStringList declared;
        for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
            declared << meta.property(i).name();
        QCOMPARE(declared, propertyNames);
        int signalCount = 0;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
            signalCount += meta.method(i).methodType() == QMetaMethod::Signal;
        QCOMPARE(signalCount, 68);
    }

    void documentUsesEveryPropertyAndInvokable()
    {
        QmlGuiConnectModel model(nullptr, nullptr);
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

        QQmlEngine engine;
        engine.setOutputWarningsToStandardError(false);
        QList<QQmlError> engineWarnings;
        connect(&engine, &QQmlEngine::warnings, this,
            [&engineWarnings](const QList<QQmlError> &w) { engineWarnings << w; });
        engine.rootContext()->setContextProperty("connectModel", &model);
        QQmlComponent component(&engine);
        component.setData(document, QUrl("qrc:/ConnectModelUse.qml"));
        LogCapture log(LogCapture::Forwarding::On);
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QVariant texts;
        QVERIFY(QMetaObject::invokeMethod(root.get(), "run", Q_RETURN_ARG(QVariant, texts),
            Q_ARG(QVariant, QVariant(propertyNames))));
        QCOMPARE(texts.toString(), QStringLiteral("TCP,UDP,443,OpenConnect,true,1443,8458,8389"));
        QTRY_VERIFY(
            log.text().contains("QmlGuiConnectModelHelper::startConnection - not built yet"));
        QCOMPARE(log.lines(QtWarningMsg), QStringList());
        QCOMPARE(log.lines(QtCriticalMsg), QStringList());
        QVERIFY(engineWarnings.isEmpty());

        QCOMPARE(model.enableAutoConnect(), true);
        QCOMPARE(model.selectedOpenConnectConnectVia(), ConnectVia::udp());
        QCOMPARE(model.selectedOpenVpnConnectVia(), ConnectVia::tcp());
        QVERIFY(sameCipherOptions(model.selectedPortGroup(), tcpOptions()));
        QCOMPARE(model.cipherTextOpenVpn(), QStringLiteral("AES-256-GCM"));
        QCOMPARE(model.shadowSocksIndex(), 0);
        QCOMPARE(selectServerSite.count(), 1);
        QCOMPARE(trayIcon.count() + noTrayIcon.count(), 1);
        QCOMPARE(BackendSettings().autoConnectOnStartup(), true);
    }

    void settersEmitAlsoWhenUnchanged_data()
    {
        QTest::addColumn<ModelAction>("write");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<int>("emitted");
        const auto row = [](const char *name, ModelAction write, const char *signal, int emitted) {
            QTest::newRow(name) << write << QByteArray(signal) << emitted;
        };
        row(
            "serverSiteEnable", [](QmlGuiConnectModel &m) { m.setServerSiteEnable(false); },
            "serverSiteEnableChanged", 2);
        row(
            "countryFlag", [](QmlGuiConnectModel &m) { m.setCountryFlag(""); },
            "countryFlagChanged", 2);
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
        row(
            "autoconnect shown", [](QmlGuiConnectModel &m) { m.showEnableAutoConnect(false); },
            "enableAutoConnectChanged", 2);
        row(
            "autoconnect written", [](QmlGuiConnectModel &m) { m.setEnableAutoConnect(true); },
            "enableAutoConnectChanged", 0);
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
        QSignalSpy spy(&model, QByteArray("2" + signal + "()").constData());
        QVERIFY(spy.isValid());
        write(model);
        write(model);
        QCOMPARE(spy.count(), emitted);
    }

    void shadowSocksIndexEmitsOnChange()
    {
        QmlGuiConnectModel model(nullptr, nullptr);
        QSignalSpy spy(&model, &QmlGuiConnectModel::shadowSocksPortChanged);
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

KELVORAN_TEST_MAIN(TestQmlGuiConnectModel)
#include "tst_qmlguiconnectmodel.moc"
