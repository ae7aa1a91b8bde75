/*
 * Takes one OpenVPN connection over TCP and stunnel from clicks on the classic connect screen to
 * the connected state. The set-up builds the surroundings once: the lab network, a server
 * certificate signed by the lab's authority, a stunnel process in front of the OpenVPN server, and
 * a configuration that offers its port. The test then starts the engine, loads the sites from that
 * configuration, selects the lab's site, works the controls and answers the request for the
 * account. The engine's calls, the process list and the log of the provider's stunnel together
 * show that the traffic took the intended way.
 */
#include "ComboThroughX.h"
#include "LabWindow.h"
#include "NamespaceSandbox.h"
#include "ScreenDocumentView.h"
#include "TestMain.h"
#include "TestUser.h"
#include "XDriver.h"

#include "ConfigDirectory.h"
#include "lab/EngineLab.h"
#include "lab/LabProcess.h"
#include "lab/NetworkLab.h"
#include "model/ServerSiteDetailsLists.h"
#include "model/TunnelType.h"
#include "qml/QmlGuiConnectModel.h"
#include "qml/QmlGuiLoginModel.h"
#include "qml/QmlGuiServerListModel.h"
#include "serverlist/ServerCatalogue.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <memory>

using namespace kelvoran::test;

namespace {

// Used both in the accept line of the provider's stunnel and as the stunnel-port of the site; the
// two must agree or the client knocks at a closed port.
const int stunnelPort = 8443;

// Runs a program to its end and gives its exit code. A crash gives -1, which no normal exit code
// from 0 to 255 can equal.
int run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(kelvoran::test::scaled(20000));
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The running processes whose command name begins with prefix.
QStringList processesNamed(const QString &prefix)
{
    QStringList found;
    for (const QString &pid : QDir("/proc").entryList({ "[0-9]*" }, QDir::Dirs)) {
        QFile comm("/proc/" + pid + "/comm");
        // A process may end between the listing and this open; it is then left out. The name is
        // compared by its beginning, so "stunnel" also finds "stunnel4".
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith(prefix.toUtf8()))
            found << pid;
    }
    return found;
}

} // namespace

// The classic connect screen on the test's X server, clicked through X,
// starting a real connection in the lab through the main window.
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
        // The constructor cannot return a result, so the lab is asked whether it came up and, if
        // not, why.
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        QVERIFY(m_files.isValid());
        const QString key = m_files.filePath("server.key");
        // Makes a new key and a signing request. The key stays without a passphrase, since nobody
        // is there to type one when stunnel reads it.
        QCOMPARE(run("openssl",
                     { "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                         m_files.filePath("server.csr"), "-subj", "/CN=stunnel.lab.example" }),
            0);
        // Signs the request with the lab's own authority; the serial file that signing needs is
        // created on the way.
        QCOMPARE(run("openssl",
                     { "x509", "-req", "-in", m_files.filePath("server.csr"), "-CA",
                         m_lab->caCertificate(), "-CAkey", m_lab->caKey(), "-CAcreateserial",
                         "-out", m_files.filePath("server.crt"), "-days", "2" }),
            0);
        // The provider's stunnel in front of the TCP OpenVPN server.
        QFile config(m_files.filePath("stunnel-server.conf"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // In the foreground the started process stays stunnel itself, and its messages reach the
        // output that is searched later. It accepts on the first server address and passes the
        // plain stream to OpenVPN on the loopback address.
        config.write(QStringLiteral("foreground = yes\npid =\nsyslog = no\n[openvpn]\n"
                                    "accept = %1:%2\nconnect = 127.0.0.1:%3\ncert = %4\nkey = %5\n")
                         .arg(NetworkLab::serverAddresses()[0])
                         .arg(stunnelPort)
                         .arg(NetworkLab::tcpPort())
                         .arg(m_files.filePath("server.crt"), key)
                         .toUtf8());
        // Closing flushes the buffered text to disk before stunnel reads the file.
        config.close();
        m_stunnel = LabProcess(m_lab->vpn().start("/usr/bin/stunnel4", { config.fileName() }));
        // Without this wait the client could connect before the port is open.
        QVERIFY2(m_stunnel.waitFor("Configuration successful"), m_stunnel.output());
        // The site offers stunnel on its TCP option, as the provider's files say it.
        const QString cipher = R"({ "cipher": "AES-256-GCM", "ciphers": ["AES-256-GCM"],
            "protocol": "%1", "port": %2, "auth": "SHA512", "tlscrypt": "ta.key"%3 })";
        // One cipher template serves both options, and its %3 takes extra members. UDP gets
        // "default": true, so the screen does not begin with TCP by default; TCP gets the
        // stunnel-port.
        m_lab->configDirectory().write("config5.json",
            QString(R"({ "default": { "supportedCiphers": [ %1, %2 ] } })")
                .arg(cipher.arg("UDP").arg(NetworkLab::udpPort()).arg(", \"default\": true"),
                    cipher.arg("TCP")
                        .arg(NetworkLab::tcpPort())
                        .arg(QStringLiteral(", \"stunnel-port\": %1").arg(stunnelPort)))
                .toUtf8());
    }

    void cleanupTestCase()
    {
        // This stunnel was started through the lab, so it is stopped while the lab still exists.
        m_stunnel.stop();
        m_lab.reset();
    }

    // OpenVPN over TCP with stunnel, chosen on the shown classic screen:
    // the protocol in its combo, the stunnel box ticked, Connect clicked.
    void openVpnWithStunnelChosenThroughX()
    {
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        // The engine starts the packaged stunnel from its own directory.
        QVERIFY(!EngineLab::installProgram(KELVORAN_STUNNEL_CHILD).isEmpty());
        // Read only now, after the set-up has written the configuration. The same sites go to the
        // global list and to the controller.
        QList<ServerSiteDetails> sites;
        for (const KelvoranServerSite &site : loadServerSites())
            sites << toServerSiteDetails(site);
        globalServerSiteDetailsLists() = ServerSiteDetailsLists(sites);
        LabWindow lab(*engine);
        ScreenDocumentView view(
            lab.controller().mainModel().data(), "qrc:qml/classic/ClassicConnectScreen.qml");
        lab.controller().updateServerSiteLists(ServerSiteDetailsLists(sites));
        // Stands in for a pick in the server list: the signal carries the lab's own site.
        for (const ServerSiteDetails &site : sites)
            if (site.serverSiteId() == NetworkLab::siteId())
                emit lab.controller().serverListModel()->serverSiteSelected(
                    site, GuiServerFilter(1, Region::All));
        QVERIFY(view.show());
        QmlGuiConnectModel &model = *lab.controller().connectModel();
        QVERIFY(XDriver::focus(view.view.winId()));
        if (model.selectedTunnelType() != TunnelType::openVpn())
            QVERIFY(chooseThroughX(view.item("tunnelTypeSelect"), "OpenVPN"));
        QVERIFY(chooseThroughX(view.item("protocolSelect_openVpn243"), "TCP"));
        QQuickItem *stunnel = view.item("stunnelCheckbox_openVpn243");
        // Only the TCP option carries a stunnel port, so the box becomes usable after TCP is
        // chosen; a click before that would be lost.
        QTRY_VERIFY(stunnel->isEnabled());
        QVERIFY(XDriver::click(stunnel));
        QTRY_VERIFY(model.checkSTunnel());

        // Both marks are taken before Connect is clicked, so that only later engine calls and
        // newly accepted connections count as evidence.
        const int from = engine->calls().size();
        const int before = m_stunnel.output().count("accepted connection from");
        QVERIFY(XDriver::click(view.item("connectButton")));
        // The server asks for the account; the login screen answers it.
        QVERIFY2(engine->waitFor("password", from) >= 0, qPrintable(describe(engine->calls())));
        QTRY_COMPARE(lab.controller().currentScreen(), 4);
        QmlGuiLoginModel &login = *lab.controller().loginModel();
        login.setUsername(NetworkLab::user());
        login.setPassword(NetworkLab::password());
        login.emitLogin();
        const int connected = engine->waitFor("state:CONNECTED", from, 90000);
        QVERIFY2(connected >= 0, qPrintable(describe(engine->calls())));
        // The client's stunnel carries the connection: the provider's stunnel
        // took one from the client, and OpenVPN came in through it.
        QVERIFY(!processesNamed("stunnel").isEmpty());
        // Read once, so that both checks and a failure's message refer to the same text.
        const QByteArray log = m_stunnel.output();
        QVERIFY2(log.count("accepted connection from") > before, log.constData());
        QVERIFY2(log.contains(("from " + NetworkLab::clientAddress()).toUtf8()), log.constData());
        // The engine runs in this process and logs warnings of its own.
        QCOMPARE(view.engineWarnings, QStringList());

        // The engine is stopped and destroyed before the global site list is emptied, so it does
        // not run on while the list changes.
        QVERIFY(engine->stop());
        engine.reset();
        globalServerSiteDetailsLists() = ServerSiteDetailsLists();
    }

private:
    // Members are destroyed in reverse order, so the stunnel goes before its files, and both
    // before the lab.
    std::unique_ptr<NetworkLab> m_lab;
    // Holds the key, the request, the certificate and the stunnel configuration, and is removed
    // together with them.
    QTemporaryDir m_files;
    LabProcess m_stunnel;
};

KELVORAN_ROOT_TEST_MAIN(TestConnectLab)
#include "tst_connectlab.moc"
