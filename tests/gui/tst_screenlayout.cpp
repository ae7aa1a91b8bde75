#include "MainWindowFixture.h"
#include "ScreenGrab.h"
#include "ScreenModelFixture.h"
#include "SettledScene.h"
#include "TestMain.h"

#include "messaging/ByteCount.h"
#include "messaging/ConnectedState.h"
#include "messaging/PasswordRequestMessage.h"
#include "model/GuiServerFilter.h"
#include "model/SecureTunnelMode.h"
#include "qml/QmlGuiConnectModel.h"
#include "qml/QmlGuiConnectModelHelper.h"
#include "serverlist/KelvoranServerSite.h"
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

// Where the text item draws its glyphs in the window, which may reach past
// the item; null for an item that draws no text.
QRectF textArea(const QQuickItem *text)
{
    const QVariant width = text->property("contentWidth");
    if (!width.isValid() || !text->isVisible())
        return {};
    return text->mapRectToScene(
        QRectF(text->property("leftPadding").toReal(), 0, width.toReal(), text->height()));
}

// What is wrong with the text a control draws (a combo box beside its
// arrow, a check box beside its box, an entry of an open pop-up): the text
// cut short, reaching past the window, or drawn over the indicator; empty
// when nothing is.
QStringList textFaults(const QString &name, const QQuickItem *control)
{
    const auto *text = control->property("contentItem").value<QQuickItem *>();
    if (!text || textArea(text).isNull())
        return {};
    QStringList found;
    // Elided, or wider than the room it has.
    if (text->property("truncated").toBool()
        || text->property("leftPadding").toReal() + text->property("contentWidth").toReal()
                + text->property("rightPadding").toReal()
            > text->width() + 1)
        found << name + " \"" + text->property("text").toString() + "\": text cut";
    const QRectF window(QPointF(0, 0), control->window()->size());
    if (!window.adjusted(-0.5, -0.5, 0.5, 0.5).contains(textArea(text)))
        found << name + ": text past the window";
    const auto *indicator = control->property("indicator").value<QQuickItem *>();
    if (indicator
        && !(textArea(text).adjusted(0.5, 0.5, -0.5, -0.5) & shownArea(indicator)).isEmpty())
        found << name + ": text over its indicator";
    return found;
}

// Every two shown items of the names that are drawn over one another
// (neither holding the other), as "a over b", and every control among them
// whose text is cut, leaves the window or runs over its own indicator; 1
// pixel of rounding allowed.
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
    for (const auto &[name, item] : shown)
        found << textFaults(name, item);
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
        // Texts beside an arrow or a box: the option rows with a scrambled
        // port chosen, the login's remembered credentials, the list's order.
        const QStringList options { "tunnelTypeSelect", "protocolSelect_openVpn243",
            "portSelect_openVpn243", "cipherSelect_openVpn243", "stunnelCheckbox_openVpn243" };
        const QStringList login { "username", "password", "rememberCredentials", "forgotPassLink" };
        const QStringList serverList { "sortLabel", "sortComboBox", "filterLabel",
            "filterComboBox" };
        for (const QString theme : { "modern", "classic" }) {
            QTest::newRow(qPrintable(theme + ", option rows")) << theme << "options" << options;
            // Each option combo's pop-up, open: every entry whole.
            for (const QString combo : { "protocolSelect_openVpn243", "portSelect_openVpn243" })
                QTest::newRow(qPrintable(theme + ", " + combo + " open"))
                    << theme << "open " + combo << QStringList { "comboEntry" };
            QTest::newRow(qPrintable(theme + ", login")) << theme << "login" << login;
            QTest::newRow(qPrintable(theme + ", server list"))
                << theme << "serverlist" << serverList;
        }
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
        const bool options = state == "options" || state.startsWith("open ");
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
        } else if (options) {
            QmlGuiConnectModel &connect = *fixture.controller().connectModel();
            connect.helper()->setServerSite(toServerSiteDetails(fixtureSite()), GuiServerFilter());
            // The site's scrambled option, the longest port label.
            connect.selectOpenVpnProtocol(1);
            connect.on_protocolSelect_openVpn243_activated();
            connect.setPortOpenVpnAt("8080 ( SHA256 ) | ObsTCP");
            connect.on_portSelect_openVpn243_activated();
            connect.setShowConnectDrawer(true);
        } else if (state == "login") {
            screen = 4;
            window.vpnPasswordRequest(
                PasswordRequestMessage(openVpnAttempt(), 0, "alice", true, 1));
        } else if (state == "serverlist") {
            screen = 2;
            fixture.controller().connectModel()->on_selectServerSite_clicked();
        }
        QTRY_COMPARE(main.showScreen(), screen);
        QQuickView &view = window.view();
        QCOMPARE(view.size(), theme == "modern" ? QSize(367, 558) : QSize(367, 578));
        QVERIFY(settled(view));
        if (state.startsWith("open ")) {
            QQuickItem *combo = itemsNamed(view.contentItem(), state.section(' ', 1)).value(0);
            QVERIFY(combo && combo->isEnabled());
            auto *popup = combo->property("popup").value<QObject *>();
            QVERIFY(popup && QMetaObject::invokeMethod(popup, "open"));
            QTRY_VERIFY(popup->property("visible").toBool());
            QVERIFY(settled(view));
            QCOMPARE(itemsNamed(view.contentItem(), "comboEntry").size(),
                combo->property("count").toInt());
        }
        QImage image;
        KELVORAN_GRAB_WINDOW(image, view.winId(), theme, state);

        QQuickItem *shownScreen = nullptr;
        for (QQuickItem *each : view.rootObject()->findChildren<QQuickItem *>()) {
            const QString name = each->objectName();
            if (each->isVisible()
                && (name == "connectWidget" || name == "loadingWidget" || name == "statusWidget"
                    || name == "loginWidget" || name == "serverListWidget"))
                shownScreen = each;
        }
        // The modern option rows are in a drawer, and open pop-ups in the
        // window's overlay: both above the screens.
        if (options)
            shownScreen = view.contentItem();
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
