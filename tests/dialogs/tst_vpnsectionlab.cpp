// The VPN and account pages driven through the X server against the engine
// in the lab: a custom HTTP proxy that OpenVPN goes through, the tunnel MTU,
// the WireGuard MTU, and a logout.

#include "NamespaceSandbox.h"
#include "NullOsAbstraction.h"
#include "ScreenGrab.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"
#include "XDriver.h"
#include "lab/ClientView.h"
#include "lab/EngineLab.h"
#include "lab/NetworkLab.h"
#include "lab/ProviderLab.h"
#include "lab/ScopedRoot.h"

#include "dialogs/SettingsDialog.h"
#include "model/ConnectVia.h"
#include "model/OpenVpnConnectionPreferences.h"
#include "model/WireGuardConnectionPreferences.h"
#include "serverlist/KelvoranServerSite.h"
#include "serverlist/ServerCatalogue.h"
#include "serverlist/ServerSiteBuilders.h"
#include "settings/BackendSettings.h"
#include "settings/MtuPreference.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

using namespace kelvoran::test;

namespace {

const QString proxyPort = QStringLiteral("3128");

// OpenVPN over TCP through the custom proxy, as the connect screen asks for it
// when "proxy-settings" is CUSTOM.
QSharedPointer<ConnectionPreferences> viaCustomProxy()
{
    return QSharedPointer<OpenVpnConnectionPreferences>::create(
        toServerSiteDetails(NetworkLab::site()), ConnectVia::tcpWithCustomProxy(),
        QStringLiteral("AES-256-GCM"), QStringLiteral("SHA512"), NetworkLab::tcpPort(),
        QList<int> { NetworkLab::tcpPort() }, SecureTunnelNone, 0, 0);
}

// The command line of the OpenVPN the engine started: the lab's servers are
// OpenVPNs too, the client is the managed one.
// Every openvpn's: other labs of the suite run theirs at the same time.
QString openVpnCommandLines()
{
    QProcess ps;
    ps.start("ps", { "-C", "openvpn", "-o", "args=" });
    ps.waitForFinished(kelvoran::test::scaled(30000));
    return QString::fromUtf8(ps.readAllStandardOutput());
}

// Bound of each wait on what crosses the X server, generous: the suite runs
// many X servers and sanitized programs at once.
const int slow = kelvoran::test::scaled(15000);

// The settings dialog over the engine, shown, on one page.
struct Shown {
    Shown(VpnBackend *backend, const QString &pageButton)
        : dialog(nullptr, &os, backend, false, true)
    {
        dialog.open();
        exposed = QTest::qWaitForWindowExposed(&dialog, kelvoran::test::scaled(5000))
            && XDriver::click(find<QPushButton>(pageButton));
    }

    template<typename T> T *find(const QString &name) const
    {
        T *found = dialog.findChild<T *>(name);
        if (!found)
            qFatal("no widget %s", qPrintable(name));
        return found;
    }
    // Replaces the line's text by typing through the X server; types again,
    // as a person would, when a loaded machine lost the focus or a key.
    bool typeInto(const QString &name, const QString &text) const
    {
        auto *line = find<QLineEdit>(name);
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (XDriver::click(line) && QTest::qWaitFor([line] { return line->hasFocus(); }, slow)
                && XDriver::key("ctrl+a") && XDriver::key("BackSpace") && XDriver::type(text)
                && QTest::qWaitFor([line, text] { return line->text() == text; }, slow))
                return true;
            qWarning().noquote() << "typing" << text << "into" << name << "gave" << line->text()
                                 << (line->hasFocus() ? "(focused)" : "(not focused)");
        }
        return false;
    }
    bool save()
    {
        const bool clicked
            = XDriver::click(find<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Save));
        return clicked && QTest::qWaitFor([this] { return !dialog.isVisible(); }, slow);
    }

    NullOsAbstraction os;
    SettingsDialog dialog;
    bool exposed = false;
};

} // namespace

class TestVpnSectionLab : public QObject {
    Q_OBJECT

    std::unique_ptr<NetworkLab> m_lab;
    std::unique_ptr<ProviderLab> m_provider;

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        QVERIFY(TestUser::ensure());
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        m_provider = std::make_unique<ProviderLab>(*m_lab);
        QVERIFY2(m_provider->isUp(), qPrintable(m_provider->failure()));
        QVERIFY(!NetworkLab::site().serverSiteId().isEmpty());
    }

    // What a test chose on the pages is not for the next one.
    void cleanup()
    {
        BackendSettings settings;
        settings.setProxySettings(ProxySettings::DIRECT);
        settings.setMtuPreference(MtuPreference::defaultPreference());
        settings.setWireGuardMTUSize(0);
        settings.removeLoginCredentials();
    }

    void cleanupTestCase()
    {
        m_provider.reset();
        m_lab.reset();
    }

    // The proxy typed on the VPN page carries OpenVPN to the server.
    void customProxyCarriesOpenVpn()
    {
        QTemporaryDir scratch;
        QFile config(scratch.filePath("tinyproxy.conf"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(
            QString("Port %1\nListen %2\nTimeout 600\nLogLevel Connect\n"
                    "LogFile \"%3\"\nAllow %4\nConnectPort %5\nMaxClients 10\n")
                .arg(proxyPort, NetworkLab::proxyAddress(), scratch.filePath("tinyproxy.log"),
                    NetworkLab::clientAddress(), QString::number(NetworkLab::tcpPort()))
                .toUtf8());
        config.close();
        LabProcess proxy(
            m_lab->isp().start("/usr/bin/tinyproxy", { "-d", "-c", config.fileName() }));
        QVERIFY(QTest::qWaitFor([&] { return QFile(scratch.filePath("tinyproxy.log")).size() > 0; },
            kelvoran::test::scaled(10000)));

        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        {
            Shown shown(&engine->backend(), "vpnWidgetButton");
            QVERIFY(shown.exposed);
            QVERIFY(XDriver::click(shown.find<QRadioButton>("proxySettingsCustom")));
            QTRY_VERIFY(shown.find<QLineEdit>("proxyAddress")->isEnabled());
            QVERIFY(shown.typeInto("proxyAddress", NetworkLab::proxyAddress()));
            QVERIFY(shown.typeInto("proxyPort", proxyPort));
            QVERIFY(shown.find<QLabel>("proxyAddressCheck")->isHidden());
            // The screenshots folder is root's.
            ScopedRoot root;
            QImage image;
            KELVORAN_GRAB_WINDOW(image, shown.dialog.winId(), "classic", "vpn-custom-proxy");
            QVERIFY(shown.save());
        }
        QCOMPARE(BackendSettings().proxyCustomAddress(), NetworkLab::proxyAddress());

        const int from = engine->calls().size();
        engine->start(viaCustomProxy());
        const int connected = engine->waitFor("state:CONNECTED", from);
        QByteArray proxyLog;
        {
            ScopedRoot root;
            QFile log(scratch.filePath("tinyproxy.log"));
            QVERIFY(log.open(QIODevice::ReadOnly));
            proxyLog = log.readAll();
        }
        QVERIFY2(connected >= 0, qPrintable(describe(engine->calls()) + '\n' + proxyLog));
        QVERIFY2(QString::fromUtf8(proxyLog).contains(QRegularExpression("CONNECT ("
                     + NetworkLab::serverAddresses().join('|').replace(".", "\\.")
                     + "):" + QString::number(NetworkLab::tcpPort()))),
            proxyLog.constData());
        QVERIFY(engine->stop());
    }

    // A custom MTU chosen on the page reaches the tun device.
    void customMtuOnTheTunDevice()
    {
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        {
            Shown shown(&engine->backend(), "vpnWidgetButton");
            QVERIFY(shown.exposed);
            shown.find<QComboBox>("mtuComboBox")->setCurrentText("Custom");
            QVERIFY(shown.typeInto("mtuLineEdit", "1400"));
            QVERIFY(shown.save());
        }
        const int from = engine->calls().size();
        engine->start(EngineLab::openVpnPreferences("udp"));
        QVERIFY2(
            engine->waitFor("state:CONNECTED", from) >= 0, qPrintable(describe(engine->calls())));
        const QString commandLines = openVpnCommandLines();
        QVERIFY2(commandLines.contains("--tun-mtu 1400"), qPrintable(commandLines));
        const QStringList tun = ClientView::linkMtus().filter(QRegularExpression("^tun"));
        QCOMPARE(tun.size(), 1);
        // The lab server pushes its own tun-mtu; the chosen one must still win.
        QCOMPARE(tun.first(), QString("tun0 1400"));
        QVERIFY(engine->stop());
    }

    // The WireGuard MTU typed on the page is the link's.
    void wireGuardMtuOnTheLink()
    {
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        {
            Shown shown(&engine->backend(), "vpnWidgetButton");
            QVERIFY(shown.exposed);
            QVERIFY(shown.typeInto("wireGuardMtuLineEdit", "1380"));
            QVERIFY(shown.save());
        }
        QCOMPARE(BackendSettings().wireGuardMTUSize(), 1380);
        const int from = engine->calls().size();
        engine->start(QSharedPointer<WireGuardConnectionPreferences>::create(
            toServerSiteDetails(NetworkLab::site()), ProviderLab::apiPort()));
        QVERIFY2(
            engine->waitFor("state:CONNECTED", from) >= 0, qPrintable(describe(engine->calls())));
        QVERIFY2(ClientView::linkMtus().contains("kelvoran-wg 1380"),
            qPrintable(ClientView::linkMtus().join('\n')));
        QVERIFY(engine->stop());
    }

    // Logout through the engine removes the stored credentials at once.
    void logoutRemovesTheCredentials()
    {
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        BackendSettings().setLoginCredentials(NetworkLab::user(), NetworkLab::password());
        Shown shown(&engine->backend(), "accountWidgetButton");
        QVERIFY(shown.exposed);
        auto *status = shown.find<QLabel>("loginStatus");
        QCOMPARE(status->text(), QString("You are logged in."));
        QVERIFY(XDriver::click(shown.find<QPushButton>("loginLogoutButton")));
        QTRY_COMPARE(status->text(), QString("You are logged out."));
        QVERIFY(!BackendSettings().hasLoginCredentials());
        QCOMPARE(shown.find<QPushButton>("loginLogoutButton")->text(), QString("Login"));
    }
};

KELVORAN_ROOT_TEST_MAIN(TestVpnSectionLab)
#include "tst_vpnsectionlab.moc"
