#include "LabWindow.h"
#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestUser.h"
#include "lab/EngineLab.h"
#include "lab/NetworkLab.h"
#include "lab/ObfuscationPeers.h"
#include "lab/ProviderLab.h"

#include "model/ConnectVia.h"
#include "model/GuiServerFilter.h"
#include "model/TunnelType.h"
#include "qml/OpenVpnPort.h"
#include "qml/OpenVpnProtocol.h"
#include "qml/QmlGuiConnectModel.h"
#include "qml/QmlGuiConnectModelHelper.h"
#include "qml/QmlGuiServerListModel.h"
#include "qml/TunnelTypeList.h"
#include "serverlist/ServerCatalogue.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <unistd.h>

using namespace kelvoran::test;

namespace {

const QString wireGuardLink = QStringLiteral("kelvoran-wg");

// The last events, which tell where a start-up stopped.
QString describeLast(const QList<RecordedCall> &calls)
{
    return describe(calls.mid(qMax(0, calls.size() - 15)));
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

// The lab's site chosen on the server list, as the documents choose it.
void chooseLabSite(QmlMainWindowController &controller)
{
    const ServerSiteDetailsLists lists = catalogueLists();
    globalServerSiteDetailsLists() = lists;
    controller.updateServerSiteLists(lists);
    emit controller.serverListModel()->serverSiteSelected(
        findServerSiteDetails(lists, NetworkLab::siteId()), GuiServerFilter());
}

// Chooses the tunnel type as its row does.
bool chooseTunnelType(QmlGuiConnectModel &model, const TunnelType *type)
{
    for (const QVariant &item : model.tunnelTypeList()) {
        auto *entry = qobject_cast<TunnelTypeList *>(item.value<QObject *>());
        if (entry && entry->tunnelType()->name() == type->name()) {
            model.on_tunnelTypeSelect_currentIndexChanged(entry);
            model.on_tunnelTypeSelect_activated(entry);
            return true;
        }
    }
    return false;
}

// The port row's binding: the entry whose text the model names is reported
// back at once, as the document does.
void bindPortRow(QmlGuiConnectModel &model)
{
    QObject::connect(&model, &QmlGuiConnectModel::setPortOpenVpnAtChanged, &model, [&model] {
        const QVariantList ports = model.openVpnPortList();
        for (int i = 0; i < ports.size(); ++i) {
            auto *entry = qobject_cast<OpenVpnPort *>(ports[i].value<QObject *>());
            if (entry && entry->text() == model.portOpenVpnAt()) {
                model.on_portSelect_openVpn243_currentIndexChanged(i, entry);
                return;
            }
        }
    });
}

// OpenVPN over TCP chosen in the protocol row.
bool chooseOpenVpnOverTcp(QmlGuiConnectModel &model)
{
    for (const QVariant &item : model.openVpnProtocolList()) {
        auto *entry = qobject_cast<OpenVpnProtocol *>(item.value<QObject *>());
        if (entry && entry->connectVia() == ConnectVia::tcp()) {
            model.on_protocolSelect_openVpn243_currentIndexChange(entry);
            model.on_protocolSelect_openVpn243_activated();
            return model.selectedOpenVpnConnectVia() == ConnectVia::tcp()
                && model.isSelectedPortGroupValid();
        }
    }
    return false;
}

// The processes that run the program of the engine's directory.
int runningCopies(const QString &program)
{
    const QString path = EngineLab::applicationDirectory() + '/' + program;
    // Other labs of the suite run the same path in their own namespaces.
    const auto networkOf = [](const QString &pid) {
        char link[64] = {};
        const QByteArray name = QFile::encodeName("/proc/" + pid + "/ns/net");
        return QByteArray(link, int(std::max<ssize_t>(0, ::readlink(name, link, sizeof link - 1))));
    };
    const QByteArray network = networkOf("self");
    int copies = 0;
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
        if (QFileInfo("/proc/" + pid + "/exe").symLinkTarget() == path && networkOf(pid) == network)
            ++copies;
    }
    return copies;
}

// The user answers the login screen with the lab's account.
void answerLogins(EngineLab &engine, QmlMainWindowController &controller)
{
    engine.onEvent = [&controller](const RecordedCall &call) {
        if (call.text == "password")
            // Dropped with the window, should the answer come after it.
            QTimer::singleShot(0, controller.connectModel(), [&controller] {
                controller.sendPasswordReply(NetworkLab::user(), NetworkLab::password(), false);
            });
    };
}

} // namespace

// Connections started from the connect screen's rows, through the main
// window's controller and the engine, in the lab with real peers.
class TestConnectRowsLab : public QObject {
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
        // First: the provider's checksums cover the site's files it writes.
        m_obfuscation = std::make_unique<ObfuscationPeers>(*m_lab);
        QVERIFY2(m_obfuscation->isUp(), qPrintable(m_obfuscation->failure()));
        m_provider = std::make_unique<ProviderLab>(*m_lab);
        QVERIFY2(m_provider->isUp(), qPrintable(m_provider->failure()));
        // The packaged children under the names the handlers start.
        for (const QString child : { "stunnel_5_42", "stunnel_5_57", "ss-local" })
            QVERIFY(!EngineLab::installProgram(KELVORAN_TUNNEL_CHILDREN "/" + child).isEmpty());
        for (const QString program : { "iptables", "ip6tables" })
            QCOMPARE(NamespaceSandbox::run(program, { "-w", "-P", "OUTPUT", "ACCEPT" }), 0);
    }

    void cleanupTestCase()
    {
        globalServerSiteDetailsLists() = ServerSiteDetailsLists();
        m_provider.reset();
        m_obfuscation.reset();
        m_lab.reset();
    }

    // OpenVPN over TCP with the tunnel ticked: the engine starts the child,
    // OpenVPN goes through it, and the peer sees the child's connection.
    void openVpnThroughTheTickedTunnel_data()
    {
        QTest::addColumn<QString>("tunnel");
        QTest::addColumn<QString>("child");
        // A line of the peer's output, as a pattern.
        QTest::addColumn<QString>("peerSees");
        QTest::newRow("STunnel") << "STunnel"
                                 << "stunnel_5_"
                                 << "accepted connection from "
                + QRegularExpression::escape(NetworkLab::clientAddress());
        // Passed on to the TCP OpenVPN server of the address the engine chose.
        QTest::newRow("ShadowSocks")
            << "ShadowSocks"
            << "ss-local"
            << QStringLiteral("connect to 198\\.51\\.100\\.1[01]:%1").arg(NetworkLab::tcpPort());
    }
    void openVpnThroughTheTickedTunnel()
    {
        QFETCH(QString, tunnel);
        QFETCH(QString, child);
        QFETCH(QString, peerSees);
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        LabWindow lab(*engine);
        QmlMainWindowController &controller = lab.controller();
        QmlGuiConnectModel &model = *controller.connectModel();
        answerLogins(*engine, controller);
        bindPortRow(model);
        chooseLabSite(controller);
        QVERIFY(chooseTunnelType(model, TunnelType::openVpn()));
        QVERIFY(chooseOpenVpnOverTcp(model));
        if (tunnel == "STunnel") {
            QVERIFY(model.enableSTunnel());
            model.setCheckSTunnel(true);
        } else {
            QVERIFY(model.enableShadowsocks());
            model.setCheckShadowsocks(true);
        }
        LabProcess &peer
            = tunnel == "STunnel" ? m_obfuscation->stunnel() : m_obfuscation->shadowSocks();
        const auto timesSeen = [&] {
            int times = 0;
            auto matches
                = QRegularExpression(peerSees).globalMatch(QString::fromUtf8(peer.output()));
            for (; matches.hasNext(); matches.next())
                ++times;
            return times;
        };
        const int seen = timesSeen();

        const int from = engine->calls().size();
        model.on_connect_clicked();
        const int connected = engine->waitFor("state:CONNECTED", from, 90000);
        QVERIFY2(connected >= 0,
            qPrintable(describeLast(engine->calls().mid(from)) + '\n'
                + QString::fromUtf8(peer.output().right(1500))));
        const QString program = child == "ss-local" ? child
            : runningCopies(child + "42")           ? child + "42"
                                                    : child + "57";
        QCOMPARE(runningCopies(program), 1);
        QVERIFY2(timesSeen() > seen, peer.output().right(3000));

        QVERIFY(engine->stop());
        engine->onEvent = nullptr;
        engine.reset();
        QCOMPARE(runningCopies(program), 0);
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

        QVERIFY(chooseTunnelType(model, TunnelType::wireGuard()));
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
        QVERIFY2(connected >= 0, qPrintable(describeLast(engine->calls().mid(from))));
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
    std::unique_ptr<ObfuscationPeers> m_obfuscation;
    std::unique_ptr<ProviderLab> m_provider;
};

KELVORAN_ROOT_TEST_MAIN(TestConnectRowsLab)
#include "tst_connectrowslab.moc"
