#include "ConnectScreenFixture.h"
#include "LinkTools.h"
#include "MainWindowFixture.h"
#include "ScreenDocumentView.h"
#include "ScreenGrab.h"
#include "TestMain.h"
#include "XDriver.h"

#include "gui/shell/QmlMainModel.h"
#include "model/ServerSiteDetailsLists.h"
#include "qml/QmlGuiConnectModel.h"
#include "settings/GuiSettings.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlProperty>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>

using namespace kelvoran::test;

namespace {

QString document(const QString &theme)
{
    return theme == "modern" ? "qrc:qml/modern/ModernConnectScreen.qml"
                             : "qrc:qml/classic/ClassicConnectScreen.qml";
}

QPoint sceneCentre(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

QVariant read(QObject *object, const char *name)
{
    return QQmlProperty::read(object, QString::fromLatin1(name), qmlContext(object));
}

// The connect screen of a main window on a recording backend, its document
// shown in a window of its own.
struct ConnectScreen {
    explicit ConnectScreen(const QString &theme,
        const ServerSiteDetailsLists &lists = ServerSiteDetailsLists())
        : catalogue(lists)
    {
        if (!lists.isEmpty())
            fixture.controller().updateServerSiteLists(lists);
        view.reset(new ScreenDocumentView(fixture.controller().mainModel().data(), document(theme)));
    }
    // The process-wide lists, in place before the window decides whether they are empty.
    struct Catalogue {
        explicit Catalogue(const ServerSiteDetailsLists &lists)
        {
            globalServerSiteDetailsLists() = lists;
        }
        ~Catalogue() { globalServerSiteDetailsLists() = ServerSiteDetailsLists(); }
    };

    // The site chosen on the server list, with the filter "All".
    void choose(const ServerSiteDetails &site)
    {
        emit fixture.controller().serverListModel()->serverSiteSelected(
            site, GuiServerFilter(1, Region::All));
    }
    QmlGuiConnectModel &model() const { return *fixture.controller().connectModel(); }
    QmlMainModel &mainModel() const { return *fixture.controller().mainModel(); }
    QQuickItem *item(const QString &name) const { return view->item(name); }
    QStringList startRequests() const { return texts(fixture.backend.calls).filter("startVpn"); }

    Catalogue catalogue;
    MainWindowFixture fixture;
    QScopedPointer<ScreenDocumentView> view;
};

const QStringList commonNames { "tunnelTypeLabel", "tunnelTypeSelect", "protocolLabel_openVpn243",
    "protocolSelect_openVpn243", "openConnectProtocolLabel", "openConnectProtocolSelect",
    "portLabel_openVpn243", "portSelect_openVpn243", "cipherLabel_openVpn243",
    "cipherSelect_openVpn243", "stunnelCheckbox_openVpn243", "shadowsocksCheckbox_openVpn243",
    "wsstunnelCheckbox", "wsstunnelPortSelect", "wireguardPortLabel", "wireguardPortSelect",
    "dedicatedIpLabel", "dedicatedIp", "remoteIpLabel", "remoteIp", "remoteIpForget",
    "pinServerIp", "autoConnectOnStartUp", "country", "city", "flag", "status", "fastatus",
    "connectButton", "settings", "selectServerSite", "signUpLabel", "stealthIcon",
    "stealthLabel", "sslInfoIcon", "sslInfoLabel", "obsTCPIcon", "obsTCPLabel" };

} // namespace

class TestConnectScreens : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        qRegisterMetaType<QProcess::ExitStatus>();
    }

    void init()
    {
        GuiSettings settings;
        settings.setAccessibilityEnabled(false);
        for (const ServerSiteDetails &site : fullCatalogue().serverSites())
            settings.removeFavorite(site.serverSiteId());
    }

    void themes_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("modern") << "modern";
        QTest::newRow("classic") << "classic";
    }

    void loadsWithEveryName_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("withCatalogue");
        for (const char *theme : { "modern", "classic" })
            for (const bool withCatalogue : { false, true })
                QTest::addRow("%s, %s", theme, withCatalogue ? "catalogue" : "empty")
                    << QString(theme) << withCatalogue;
    }
    void loadsWithEveryName()
    {
        QFETCH(QString, theme);
        QFETCH(bool, withCatalogue);
        ConnectScreen screen(theme, withCatalogue ? fullCatalogue() : ServerSiteDetailsLists());
        QVERIFY(screen.view->show());
        QCOMPARE(screen.view->root()->objectName(), QStringLiteral("connectWidget"));
        QStringList names = commonNames;
        if (theme == "modern")
            names << "burgerButton" << "burgerButtonMenu" << "connectDrawer";
        for (const QString &name : names)
            QVERIFY2(screen.item(name), qPrintable(name));
        QCOMPARE(screen.model().serverListEmpty(), !withCatalogue);
        QCOMPARE(screen.view->warnings(), QStringList());
    }
};

KELVORAN_TEST_MAIN(TestConnectScreens)
#include "tst_connectscreens.moc"
