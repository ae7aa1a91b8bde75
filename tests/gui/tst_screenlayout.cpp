#include "MainWindowFixture.h"
#include "ScreenGrab.h"
#include "ScreenModelFixture.h"
#include "SettledScene.h"
#include "TestMain.h"

#include "messaging/ByteCount.h"
#include "messaging/ConnectedState.h"
#include "model/SecureTunnelMode.h"
#include "settings/GuiSettings.h"
#include "shell/QmlMainModel.h"
#include "web/KelvoranAPIClient.h"

#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>

using namespace kelvoran::test;

namespace {

// The provider's logo as the account client stores it: wider than high, as
// logos are, and smaller than the place the screens give it.
bool storeLogo()
{
    QImage logo(QSize(340, 110), QImage::Format_ARGB32);
    logo.fill(qRgb(0, 168, 150));
    QFile file(whiteLabelLogoFile().absoluteFilePath());
    return file.open(QIODevice::WriteOnly) && logo.save(&file, "PNG");
}

// Where the item is drawn in the window: its area cut to every ancestor that
// clips; empty when it or an ancestor is hidden or transparent.
QRectF shownArea(const QQuickItem *item)
{
    if (!item->isVisible() || item->width() <= 0 || item->height() <= 0)
        return {};
    QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (const QQuickItem *each = item; each; each = each->parentItem()) {
        if (each->opacity() <= 0)
            return {};
        if (each != item && each->clip())
            area &= each->mapRectToScene(QRectF(0, 0, each->width(), each->height()));
    }
    return area;
}

QList<QQuickItem *> itemsNamed(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    QList<QQuickItem *> pending { root };
    while (!pending.isEmpty()) {
        QQuickItem *next = pending.takeFirst();
        if (next->objectName() == name)
            found << next;
        pending << next->childItems();
    }
    return found;
}

bool holds(const QQuickItem *outer, const QQuickItem *inner)
{
    for (const QQuickItem *each = inner->parentItem(); each; each = each->parentItem()) {
        if (each == outer)
            return true;
    }
    return false;
}

// Every two shown items of the names that are drawn over one another
// (neither holding the other), as "a over b"; 1 pixel of rounding allowed.
QStringList overlaps(QQuickItem *root, const QStringList &names)
{
    QList<QPair<QString, QQuickItem *>> shown;
    for (const QString &name : names) {
        for (QQuickItem *item : itemsNamed(root, name)) {
            if (!shownArea(item).isEmpty())
                shown.append({ name, item });
        }
    }
    QStringList found;
    for (int i = 0; i < shown.size(); ++i) {
        for (int j = i + 1; j < shown.size(); ++j) {
            QQuickItem *a = shown[i].second;
            QQuickItem *b = shown[j].second;
            if (holds(a, b) || holds(b, a))
                continue;
            const QRectF common = shownArea(a).adjusted(0.5, 0.5, -0.5, -0.5)
                & shownArea(b).adjusted(0.5, 0.5, -0.5, -0.5);
            if (!common.isEmpty())
                found << shown[i].first + " over " + shown[j].first;
        }
    }
    return found;
}

ConnectedState connected(const QSharedPointer<ConnectionParameters> &attempt)
{
    ConnectedState state(ConnectedState(attempt, false), "CONNECTED", QString(), "203.0.113.200",
        "198.51.100.10", "");
    state.setDetectedPublicIp(ConnectedState::DETECTED, QHostAddress("198.51.100.10"), 0);
    return state;
}

} // namespace

// The main window at its default size after the login, with the provider's
// logo and the bars the demo lab brings (a newer version, an announcement),
// in both themes: on the connect screen, the loading screen with its steps
// and the status screen, no item is drawn over another that it does not
// hold. Each screen's picture is saved with the test's screenshots.
class TestScreenLayout : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        QVERIFY(installCatalogue());
        m_catalogue = parametersCatalogue();
        QVERIFY(storeLogo());
    }

    void cleanupTestCase() { QFile::remove(whiteLabelLogoFile().absoluteFilePath()); }

    void nothingDrawnOverAnother_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("names");

        const QStringList top { "logo", "customLogo", "version" };
        const QStringList steps { "messageRect", "skip", "timeoutWarningBar", "updateBar" };
        const QStringList details { "tunnelTypeNameLabel", "connectedForLabel", "protocolLabel",
            "cipherLabel", "hmacLabel", "pfsLabel", "localIpLabel", "remoteIpLabel", "dnsInfoLabel",
            "dnsName", "pinServerIP" };
        const QStringList bottom { "sslInfoLabel", "obsTCPLabel", "sent", "received",
            "advertisementBar", "updateBar" };
        QTest::newRow("modern, connect")
            << "modern"
            << "connect"
            << top + QStringList { "burgerButton", "settings", "selectServerSite", "signUpLabel" };
        QTest::newRow("modern, loading") << "modern"
                                         << "loading"
                                         << top + steps
                + QStringList { "showMoreText", "closeDrawerText", "disconnect", "serverBox" };
        QTest::newRow("modern, loading, steps closed")
            << "modern"
            << "loading-closed"
            << top + QStringList { "showMoreText", "disconnectRing", "serverBox" };
        QTest::newRow("modern, status") << "modern"
                                        << "status"
                                        << top + details + bottom
                + QStringList { "showMoreText", "closeDrawerStatusScreenText", "serverBox" };
        QTest::newRow("classic, connect") << "classic"
                                          << "connect"
                                          << top
                + QStringList { "flag", "status", "selectServerSite", "optionRows", "connectButton",
                      "signUpLabel", "updateBar" };
        QTest::newRow("classic, loading")
            << "classic"
            << "loading" << top + steps + QStringList { "serverRow", "cancelButton" };
        QTest::newRow("classic, status") << "classic"
                                         << "status"
                                         << top + details + bottom
                + QStringList { "serverRow", "favoriteLabel", "favorite", "disconnectButton" };
    }

    void nothingDrawnOverAnother()
    {
        QFETCH(QString, theme);
        QFETCH(QString, state);
        QFETCH(QStringList, names);

        GuiSettings().setShowTheme(theme == "modern" ? 2 : 1);
        ShownMainWindow fixture;
        QVERIFY(fixture.shown);
        QVERIFY(fixture.controller().mainModel()->showCustomLogo());
        QmlMainModel &main = *fixture.controller().mainModel();
        main.setNextDueDateWarningVisible(false);
        main.setUpdateText("A new version is available");
        main.setUpdateAvailable(true);
        main.setAdvertisementText("Lab banner");
        main.setAdvertisementVisible(true);

        QmlMainWindow &window = *fixture.window;
        int screen = 1;
        if (state.startsWith("loading")) {
            screen = 3;
            window.vpnStartupProgress(progress(0, "INIT_CONNECTION"));
            for (const QString &event : QStringList { "4 PRELIMINARY_CHECKS",
                     "1 PRELIMINARY_CHECKS", "4 CHECKING_DEFAULT_ROUTE", "1 CHECKING_DEFAULT_ROUTE",
                     "5 LOOKUP_HOSTNAME_BEFORE_CONNECTING" })
                window.vpnStartupProgress(
                    progress(event.section(' ', 0, 0).toInt(), event.section(' ', 1)));
            if (state == "loading-closed")
                fixture.controller().loadingModel()->setShowLoadingDrawer(false);
        } else if (state == "status") {
            screen = 5;
            // Through the SSL tunnel to a scrambled port: two information rows.
            const auto attempt = openVpnAttempt(8080, SecureTunnelSTunnel);
            window.vpnStartupProgress(progress(0, "INIT_CONNECTION", attempt));
            window.vpnConnectionState(connected(attempt));
            window.byteCount(ByteCount(1536, 1023));
            fixture.controller().statusModel()->setShowStatusDrawer(theme == "modern");
        }
        QTRY_COMPARE(main.showScreen(), screen);
        QQuickView &view = window.view();
        QCOMPARE(view.size(), theme == "modern" ? QSize(367, 558) : QSize(367, 578));
        QVERIFY(settled(view));
        QImage image;
        KELVORAN_GRAB_WINDOW(image, view.winId(), theme, state);

        QQuickItem *shownScreen = nullptr;
        for (QQuickItem *each : view.rootObject()->findChildren<QQuickItem *>()) {
            const QString name = each->objectName();
            if (each->isVisible()
                && (name == "connectWidget" || name == "loadingWidget" || name == "statusWidget"))
                shownScreen = each;
        }
        QVERIFY(shownScreen);
        for (const QString &name : names)
            QVERIFY2(!itemsNamed(shownScreen, name).isEmpty(), qPrintable(name));
        const QStringList found = overlaps(shownScreen, names);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(", ")));
    }

private:
    std::unique_ptr<ConfigDirectory> m_catalogue;
};

KELVORAN_TEST_MAIN(TestScreenLayout)
#include "tst_screenlayout.moc"
