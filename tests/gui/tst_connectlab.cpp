#include "LabWindow.h"
#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestUser.h"
#include "lab/EngineLab.h"
#include "lab/NetworkLab.h"
#include "lab/ProviderLab.h"

#include "model/GuiServerFilter.h"
#include "model/TunnelType.h"
#include "qml/QmlGuiConnectModel.h"
#include "qml/QmlGuiConnectModelHelper.h"
#include "qml/QmlGuiServerListModel.h"
#include "qml/TunnelTypeList.h"
#include "serverlist/ServerCatalogue.h"

#include <QProcess>
#include <QQuickWindow>
#include <QTimer>
#include <memory>

using namespace kelvoran::test;

namespace {

const QString wireGuardLink = QStringLiteral("kelvoran-wg");

// The last events, which tell where a start-up stopped.
QString describe(const QList<RecordedCall> &calls)
{
    QStringList lines;
    for (const RecordedCall &call : calls)
        lines << call.text + ' ' + call.json.value("state").toString() + ' '
                + call.json.value("progress-message").toString();
    return lines.mid(qMax(0, lines.size() - 15)).join('\n');
}

// What a client namespace tool prints, run as root.
QString rootOutput(const QString &program, const QStringList &arguments)
{
    ScopedRoot root;
    QString output;
    NamespaceSandbox::run(program, arguments, &output);
    return output;
}

// The catalogue as the GUI gets it with the disconnected state.
ServerSiteDetailsLists catalogueLists()
{
    QList<ServerSiteDetails> sites;
    for (const KelvoranServerSite &site : loadServerSites())
        sites << toServerSiteDetails(site);
    return ServerSiteDetailsLists(sites);
}

TunnelTypeList *tunnelTypeEntry(const QmlGuiConnectModel &model, const QString &name)
{
    for (const QVariant &item : model.tunnelTypeList()) {
        auto *entry = qobject_cast<TunnelTypeList *>(item.value<QObject *>());
        if (entry && entry->tunnelType()->name() == name)
            return entry;
    }
    return nullptr;
}

// The lab's site chosen on the server list, as the documents choose it.
void chooseLabSite(QmlMainWindowController &controller)
{
    const ServerSiteDetailsLists lists = catalogueLists();
    globalServerSiteDetailsLists() = lists;
    controller.updateServerSiteLists(lists);
    emit controller.serverListModel()->serverSiteSelected(
        findServerSiteDetails(lists, NetworkLab::siteId()), GuiServerFilter());
}

// The user answers the login screen with the lab's account.
void answerLogins(EngineLab &engine, QmlMainWindowController &controller)
{
    engine.onEvent = [&controller](const RecordedCall &call) {
        if (call.text == "password")
            QTimer::singleShot(0, [&controller] {
                controller.sendPasswordReply(NetworkLab::user(), NetworkLab::password(), false);
            });
    };
}

} // namespace

// Connections started from the connect screen's rows, through the main
// window's controller and the engine, in the lab with real peers.
class TestConnectLab : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        qRegisterMetaType<QProcess::ExitStatus>();
        QVERIFY(TestUser::ensure());
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        m_provider = std::make_unique<ProviderLab>(*m_lab);
        QVERIFY2(m_provider->isUp(), qPrintable(m_provider->failure()));
        for (const QString program : { "iptables", "ip6tables" })
            QCOMPARE(NamespaceSandbox::run(program, { "-w", "-P", "OUTPUT", "ACCEPT" }), 0);
    }

    void cleanupTestCase()
    {
        globalServerSiteDetailsLists() = ServerSiteDetailsLists();
        m_provider.reset();
        m_lab.reset();
    }

    // WireGuard chosen in the tunnel-type row, with the site's port: the
    // link comes up with a handshake on the lab's wireguard-go peer.
    void wireGuardHandshakes()
    {
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        LabWindow lab(*engine);
        QmlMainWindowController &controller = lab.controller();
        answerLogins(*engine, controller);
        QmlGuiConnectModel &model = *controller.connectModel();
        chooseLabSite(controller);
        QCOMPARE(model.helper()->currentSite().serverSiteId(), NetworkLab::siteId());

        TunnelTypeList *wireGuard = tunnelTypeEntry(model, TunnelType::wireGuard()->name());
        QVERIFY(wireGuard);
        model.on_tunnelTypeSelect_currentIndexChanged(wireGuard);
        model.on_tunnelTypeSelect_activated(wireGuard);
        QVERIFY(model.enableWireGuardConfigWidget());
        int index = -1;
        for (int i = 0; i < model.wireGuardPortCount(); ++i) {
            if (model.wireGuardPortAt(i) == ProviderLab::apiPort())
                index = i;
        }
        QVERIFY(index >= 0);
        model.setIndexWireGuardPort(index);
        model.on_wireguardPortSelect_activated();
        QCOMPARE(model.selectedWireGuardPort(), ProviderLab::apiPort());

        const int from = engine->calls().size();
        model.on_connect_clicked();
        const int connected = engine->waitFor("state:CONNECTED", from, 90000);
        QVERIFY2(connected >= 0, qPrintable(describe(engine->calls().mid(from))));
        QTRY_COMPARE(controller.currentScreen(), 5);
        // "<peer key>\t<seconds since the epoch>": 0 for no handshake yet.
        const QString handshake = rootOutput("wg", { "show", wireGuardLink, "latest-handshakes" });
        QCOMPARE(handshake.section('\t', 0, 0), m_provider->wireGuardPublicKey());
        QVERIFY2(handshake.section('\t', 1, 1).trimmed().toLongLong() > 0, qPrintable(handshake));

        QVERIFY(engine->stop());
        engine->onEvent = nullptr;
        engine.reset();
    }

private:
    std::unique_ptr<NetworkLab> m_lab;
    std::unique_ptr<ProviderLab> m_provider;
};

KELVORAN_ROOT_TEST_MAIN(TestConnectLab)
#include "tst_connectlab.moc"
