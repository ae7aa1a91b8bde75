/*
 * Checks the settings form in two states: as setupUi alone builds it, and as the complete
 * SettingsWidget wires it. One table of expected widgets drives both the widget-by-widget test and
 * the translation test, and small helpers turn a live widget into strings that can be compared
 * with a table row. The tests that only read share one form, filled once before the first test
 * runs. The tests that type, translate or toggle build their own widget, so the shared form keeps
 * its initial state whatever the order of the tests.
 */
#include "LogCapture.h"
#include "TestMain.h"

#include "dialogs/SettingsWidget.h"
#include "dialogs/SettingsWidgetForm.h"
#include "model/WireGuardConfig.h"
#include "serverlist/ServerSiteBuilders.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTranslator>
#include <QVBoxLayout>

#include <algorithm>

using kelvoran::test::LogCapture;

namespace {

// What a person reads on the widget: its text, title, placeholder or items.
QString shownText(const QWidget *widget)
{
    // QAbstractButton is the common base of push buttons, check boxes and radio buttons, so this
    // one cast covers all three kinds.
    if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    // The prefix keeps a hint apart from real content: the proxy port holds the text "65535" and
    // yields just that, while an empty field with no hint yields "placeholder:".
    if (auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text().isEmpty() ? "placeholder:" + edit->placeholderText() : edit->text();
    if (auto *box = qobject_cast<const QGroupBox *>(widget))
        return box->title();
    // The items are joined in their list order, so a combo with HTTP and Socks5 gives
    // "items:HTTP|Socks5" and one that has not been filled gives "items:".
    if (auto *combo = qobject_cast<const QComboBox *>(widget)) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return "items:" + items.join('|');
    }
    // Containers and lists end here. A null QString compares equal to an empty one, so their rows
    // simply carry "" as text.
    return QString();
}

// "disabled", "checked" or both, as the form sets them.
QString initialState(const QWidget *widget)
{
    QStringList state;
    // isEnabled() also reports the effect of a disabled ancestor. That is why the labels and
    // fields inside the two proxy panels are listed as "disabled" along with the panels
    // themselves.
    if (!widget->isEnabled())
        state << "disabled";
    // A button that is not checkable reports isChecked() as false, so plain push buttons never add
    // "checked". With both states set the result is "disabled checked", in that order.
    if (auto *button = qobject_cast<const QAbstractButton *>(widget); button && button->isChecked())
        state << "checked";
    return state.join(' ');
}

// One expected widget. The text and state are written exactly as shownText() and initialState()
// return them, so a change in either helper's output means changing the rows too.
struct Row {
    // The exact class name from the meta-object, not a base class: a QCheckBox row does not accept
    // a QAbstractButton.
    const char *kind;
    // The object name, which also serves as the data tag of the row and as the key for finding the
    // widget.
    const char *name;
    QString text;
    const char *state;
};

// Every widget of the form, page by page.
const QList<Row> &formRows()
{
    // Built on the first call and then shared, so the returned reference stays valid for the rest
    // of the run. A widget added to the form is covered by the table-driven tests only once it has
    // a row here. The stacked pages themselves have no rows; frameAndPages() checks them by name.
    static const QList<Row> rows {
        { "QWidget", "buttonsWidget", "", "" },
        { "QPushButton", "generalWidgetButton", "General", "" },
        { "QPushButton", "utilitiesWidgetButton", "Utilities", "" },
        { "QPushButton", "networkWidgetButton", "Network", "" },
        { "QPushButton", "firewallWidgetButton", "Firewall", "" },
        { "QPushButton", "vpnWidgetButton", "VPN", "" },
        { "QPushButton", "serversWidgetButton", "Servers", "" },
        { "QPushButton", "accountWidgetButton", "Account", "" },
        { "QStackedWidget", "stackedWidget", "", "" },
        { "QDialogButtonBox", "buttonBox", "", "" },
        // general
        { "QGroupBox", "connectionBox", "Connection", "" },
        { "QCheckBox", "autostart", "Auto start on boot", "" },
        { "QCheckBox", "autoConnect", "Auto connect at launch", "" },
        { "QCheckBox", "autoLogin", "Auto login on connect", "" },
        { "QCheckBox", "armKillswitch", "Arm killswitches after first successful connection", "" },
        { "QWidget", "tuntap_widget", "", "" },
        { "QCheckBox", "CheckTunTapOnConnect", "Check TUN/TAP/WINTUN adapters on connect", "" },
        { "QPushButton", "reinstallTunTapDriver", "Reinstall TUN/TAP/WINTUN adapter", "" },
        { "QCheckBox", "stillActiveWarning", "Ask confirmation when exiting while VPN is running",
            "" },
        { "QLabel", "label_3", "Forget credentials", "" },
        { "QPushButton", "forgetCredentials", "Forget", "" },
        { "QLabel", "label_4", "Refresh server list", "" },
        { "QPushButton", "resetDefaultConfig", "Refresh", "" },
        { "QGroupBox", "appearanceBox", "Appearance", "" },
        { "QCheckBox", "enableTrayIcon", "Show a system tray icon", "" },
        { "QWidget", "widget_trayIcon", "", "" },
        { "QLabel", "trayThemeOption", "Select Tray Icon Theme (requires application restart)",
            "" },
        { "QComboBox", "trayIconTheme", "items:", "" },
        { "QCheckBox", "startMinimized", "Hide window to system tray on app startup", "" },
        { "QCheckBox", "minimizeOnConnect", "Hide window to system tray when connected", "" },
        { "QWidget", "minimizeToTray_widget", "", "" },
        { "QCheckBox", "minimizeToTray", "Hide window to system tray when minimized", "" },
        { "QCheckBox", "closeToTray", "Hide window to system tray instead of app exit", "" },
        { "QCheckBox", "displayNotifications", "Display notifications", "" },
        { "QCheckBox", "disconnectNotification", "Show Disconnected Warning", "" },
        { "QCheckBox", "hideFromDock", "Hide icon from Dock (requires application restart)", "" },
        { "QCheckBox", "dpiScaling", "High DPI scaling factor (requires application restart)", "" },
        { "QCheckBox", "rememberWindowGeometry",
            "Remember window geometry (it could not work on some platforms)", "" },
        { "QCheckBox", "accessibility", "Enable Accessibility", "" },
        { "QCheckBox", "hideAdvertisements", "Do not show advertisements", "" },
        { "QLabel", "qmlThemeOption", "Select Theme", "" },
        { "QComboBox", "themeOptionBox", "items:", "" },
        // utilities
        { "QGroupBox", "groupBox_4", "App Kill", "" },
        { "QCheckBox", "doTerminateProcessesOnDisconnect",
            "Terminate these applications when VPN disconnects", "" },
        { "QLineEdit", "nameOfProcessToAdd",
            "placeholder:Type name of process here or click select", "" },
        { "QPushButton", "addProcessToKillList", "Add", "disabled" },
        { "QListWidget", "processesToKillByNameList", "", "" },
        { "QPushButton", "selectProcessName", "Select...", "" },
        { "QPushButton", "removeSelectedProcessFromKillList", "Remove", "disabled" },
        { "QPushButton", "testKillAll", "Test", "disabled" },
        { "QGroupBox", "groupBox_5", "Scripts", "" },
        { "QCheckBox", "doExecuteExternalScripts", "Execute scripts", "" },
        { "QPushButton", "clearScript", "Clear all", "" },
        { "QLabel", "beforeConnectLabel", "Before Connect", "" },
        { "QLineEdit", "pathToBeforeConnectScript", "placeholder:", "" },
        { "QPushButton", "selectPathToBeforeConnectScript", "Select ...", "" },
        { "QLabel", "afterConnectLabel", "After Connect", "" },
        { "QLineEdit", "pathToAfterConnectScript", "placeholder:", "" },
        { "QPushButton", "selectPathToAfterConnectScript", "Select ...", "" },
        { "QLabel", "afterDisconnectLabel", "After Disconnect", "" },
        { "QLineEdit", "pathToAfterDisconnectScript", "placeholder:", "" },
        { "QPushButton", "selectPathToAfterDisconnectScript", "Select ...", "" },
        // network
        { "QGroupBox", "generalGroupBox", "General", "" },
        { "QCheckBox", "preventWebRtcLeak",
            "Disable interface default route (Turning this option off may cause leaks in some "
            "cases)",
            "" },
        { "QCheckBox", "preventIPv6Leak", "Prevent IPv6 leak", "" },
        { "QCheckBox", "seamlessReconnect", "Seamless reconnect", "" },
        { "QCheckBox", "blockInternetWhenNotConnected",
            "Kill Switch (Block all connectivity if VPN is disconnected,\nrequires application "
            "restart)",
            "" },
        { "QGroupBox", "dnsGroupBox", "DNS", "" },
        { "QCheckBox", "blockOutsideDns", "Block outside DNS", "" },
        { "QCheckBox", "refreshDNSCache", "Refresh local DNS cache when connected", "" },
        { "QPushButton", "refreshDNSCacheNow", "Refresh Cache", "" },
        { "QPushButton", "cleanDNSCache", "Clean Cache", "" },
        { "QCheckBox", "lookupHostnameBeforeConnecting",
            "Look up server hostname before connecting", "" },
        { "QLabel", "dnsManagerLabel", "DNS Manager", "" },
        { "QComboBox", "dnsManagerComboBox", "items:", "" },
        { "QRadioButton", "useAdBlockDns", "Use Ad Blocking DNS when connected", "" },
        { "QRadioButton", "useCustomDns", "Use these static DNS", "" },
        { "QLabel", "onStartDnsLabel", " - at application start (requires application restart)",
            "" },
        { "QComboBox", "onStartDnsComboBox", "items:", "" },
        { "QLabel", "beforeConnectDnsLabel", " - while establishing VPN connection", "" },
        { "QComboBox", "beforeConnectDnsComboBox", "items:", "" },
        { "QLabel", "afterConnectDnsLabel", " - when VPN is connected", "" },
        { "QPushButton", "dnsListWidget", "Edit ...", "" },
        { "QComboBox", "afterConnectDnsComboBox", "items:", "" },
        { "QLabel", "recoverDNSStackOnStartLabel", "Enable DNS state recovery on start", "" },
        { "QComboBox", "recoverDNSStackOnStart", "items:", "" },
        { "QLabel", "setSystemDNSLabel", "Set system DNS (permanent option)", "" },
        { "QPushButton", "setSystemDNSButton", "Set System DNS...", "" },
        // firewall
        { "QGroupBox", "groupBox_7", "Firewall", "" },
        { "QCheckBox", "firewallBlocking", "Block LAN traffic", "" },
        { "QCheckBox", "lanBypass", "Allow LAN", "" },
        // vpn
        { "QGroupBox", "openVpnGroupBox", "OpenVPN", "" },
        { "QLabel", "tlsMinimumVersionLabel", "Minimum TLS version:", "" },
        { "QComboBox", "tlsMinimumVersionComboBox", "items:1.3|1.2|1.0", "" },
        { "QLabel", "mtuLabel", "MTU (Maximum Transmission Unit)", "" },
        { "QComboBox", "mtuComboBox", "items:", "" },
        { "QLineEdit", "mtuLineEdit", "placeholder:", "" },
        { "QLabel", "windowsDriverOption", "Select OpenVPN driver:", "" },
        { "QComboBox", "windowsDriverOptionComboBox", "items:Tap|WinTun", "" },
        { "QLabel", "stunnelVersionLabel", "STunnel version:", "" },
        { "QComboBox", "stunnelVersionComboBox", "items:", "" },
        { "QGroupBox", "openvpnProxy_groupBox", "OpenVPN Proxy", "" },
        { "QRadioButton", "proxySettingsDirect", "Direct connection (no proxy)", "checked" },
        { "QRadioButton", "proxySettingsStealth", "Stealth Proxy", "" },
        { "QWidget", "proxySettingsStealthValues", "", "disabled" },
        { "QLabel", "stealthProxyServerLabel", "Server", "disabled" },
        { "QComboBox", "stealthProxyServer", "items:", "disabled" },
        { "QRadioButton", "proxySettingsCustom", "Specify custom proxy server", "" },
        { "QWidget", "proxySettingsCustomValues", "", "disabled" },
        { "QLabel", "proxyProtocolLabel", "Type:", "disabled" },
        { "QComboBox", "proxyProtocol", "items:HTTP|Socks5", "disabled" },
        { "QLabel", "proxyAddressLabel", "Address:", "disabled" },
        { "QLineEdit", "proxyAddress", "placeholder:", "disabled" },
        { "QLabel", "proxyPortLabel", "Port:", "disabled" },
        { "QLineEdit", "proxyPort", "65535", "disabled" },
        { "QLabel", "proxyAddressCheck", "Warning: the inserted address is not valid.",
            "disabled" },
        { "QGroupBox", "wireGuardGroupBox", "WireGuard", "" },
        { "QLabel", "wireGuardMtuLabel", "MTU Size (0 for Default):", "" },
        { "QLineEdit", "wireGuardMtuLineEdit", "placeholder:", "" },
        // serverSites
        { "QGroupBox", "groupBox", "Servers", "" },
        { "QLabel", "serverSitesDedicatedIpLabel",
            "Enter your dedicated IP addresses here.\nFor improved memorability you can also "
            "select a flag, country and add a comment.\nServers configured here will show up at "
            "the top of the common server selection list.",
            "" },
        { "QLabel", "label", "Dedicated IP", "" },
        { "QListWidget", "serverSitesDedicatedIpList", "", "" },
        { "QPushButton", "serverSitesDedicatedIpAdd", "Add", "" },
        { "QPushButton", "serverSitesDedicatedIpModify", "Configure", "disabled" },
        { "QPushButton", "serverSitesDedicatedIpRemove", "Remove", "disabled" },
        { "QCheckBox", "wireguardPriKeyRefreshCheckbox", "Refresh WireGuard key before connecting",
            "" },
        { "QGroupBox", "groupBox_6", "Personal Remote VPN", "" },
        { "QLabel", "serverSitesPersonalRemoteVpnLink",
            "Enter your Personal Remote VPN configuration here.\nRead more and buy here", "" },
        { "QListWidget", "serverSitesPersonalRemoteVpnList", "", "" },
        { "QPushButton", "serverSitesPersonalRemoteVpnAdd", "Add", "" },
        { "QPushButton", "serverSitesPersonalRemoteVpnRemove", "Remove", "disabled" },
        // account
        { "QGroupBox", "groupBox_2", "Status", "" },
        { "QLabel", "loginStatus", "You are not logged in", "" },
        { "QPushButton", "loginLogoutButton", "Login", "" },
        { "QLabel", "nextDueDateLabel", "Next due date:", "" },
        { "QLabel", "nextDueDateWarningLabel", "Warning: your invoice will be due shortly!", "" },
        { "QLineEdit", "nextDueDateEdit", "dd.MM.yyyy", "" },
        { "QGroupBox", "groupBox_3", "Debug", "" },
        { "QCheckBox", "logToFileWarningActive", "Show warning if debugging log is saved to file",
            "" },
        { "QLabel", "logOptionLabel", "Debug (requires application restart)", "" },
        { "QComboBox", "logOptionComboBox", "items:", "" },
        { "QLabel", "showLogLabel", "Show debug", "" },
        { "QPushButton", "showLogButton", "Show debug", "" },
        { "QLabel", "logFolderPathLabel", "Debug folder path", "" },
        { "QLineEdit", "logFolderPathLineEdit", "placeholder:", "" },
        { "QLabel", "logFolderSizeLabel", "Debug folder size", "" },
        { "QLabel", "logFolderSizeBytes", "bytes", "" },
        { "QPushButton", "logFolderSizeRefreshButton", "Refresh", "" },
        { "QLabel", "cleanLogFolderLabel", "Clean debug folder", "" },
        { "QPushButton", "cleanLogFolderButton", "Clean", "" },
    };
    return rows;
}

// Translates the settings form's context only, by reversing the text: a text
// looked up under another context stays as it is, and a reversed text keeps
// its length within the limits of its field.
class ReversingTranslator : public QTranslator {
public:
    // A QTranslator with no loaded messages calls itself empty, and Qt sends no language change
    // event when an empty one is installed. This one makes its texts up on the fly, so it has to
    // say that it has some.
    bool isEmpty() const override { return false; }

    // The two unnamed parameters are the disambiguation and the plural count; neither affects the
    // result, so texts that differ only in these are reversed alike.
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        // A null string tells Qt that this translator has no entry, and the lookup falls back to
        // the source text. A text requested under a wrong context therefore shows up unreversed
        // and fails the comparison.
        if (qstrcmp(context, "SettingsWidget") != 0)
            return QString();
        QString text = QString::fromUtf8(sourceText);
        // For example "Form" becomes "mroF", and the port "65535" becomes "53556", which still
        // fits a field of five characters.
        std::reverse(text.begin(), text.end());
        return text;
    }
};

// The text of a row as the reversing translator shows it.
QString reversed(const QString &shown)
{
    // Text without a colon gives the whole string plus a colon here. That does no harm, because
    // the value is used only when one of the two known prefixes is present.
    const QString prefix = shown.section(':', 0, 0) + ':';
    // Only the markers added by shownText() count as prefixes. Labels with a colon of their own,
    // such as "Type:", are reversed whole, giving ":epyT".
    const bool prefixed = shown.startsWith("placeholder:") || shown.startsWith("items:");
    // Each combo item is translated separately, so each is reversed on its own and the order
    // stays: "items:1.3|1.2|1.0" becomes "items:3.1|2.1|0.1". An empty list splits into one empty
    // piece and comes back as "items:". No other row text contains a bar, so those stay in one
    // piece.
    QStringList pieces = (prefixed ? shown.mid(prefix.size()) : shown).split('|');
    for (QString &piece : pieces)
        std::reverse(piece.begin(), piece.end());
    return (prefixed ? prefix : QString()) + pieces.join('|');
}

} // namespace

// The settings form as the form alone builds it, and as the frame wires it.
class TestSettingsForm : public QObject {
    Q_OBJECT

    QWidget m_widget;
    // Its members point to widgets that live in the child tree of m_widget, so both have to stay
    // alive together for as long as the tests run.
    SettingsWidgetForm m_form;

private slots:
    // Qt Test calls this once, before the first test function. Everything that uses m_widget or
    // m_form relies on it, and a test that changed them would affect those that run after it.
    void initTestCase() { m_form.setupUi(&m_widget); }

    // Turns each table row into its own test case, so a mismatch in one widget does not keep the
    // others from being checked.
    void everyWidget_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("state");
        // The values must be streamed in the order in which the columns were added. The C strings
        // are stored as QString, which is the type QFETCH asks for.
        for (const Row &row : formRows())
            QTest::newRow(row.name) << row.kind << row.name << row.text << row.state;
    }

    // Kind, object name (the slots connect by it), text and state; each
    // object name exists once.
    void everyWidget()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, state);
        // The search goes through all levels below the form and matches the full object name.
        // Comparing the count with 1 catches a missing widget as well as a duplicate, and makes
        // the calls to first() below valid.
        const QList<QWidget *> found = m_widget.findChildren<QWidget *>(name);
        QCOMPARE(found.size(), 1);
        QCOMPARE(QString(found.first()->metaObject()->className()), kind);
        QCOMPARE(shownText(found.first()), text);
        QCOMPARE(initialState(found.first()), state);
        // isVisible() would be false throughout, since the form is never shown. isHidden() looks
        // at the widget's own flag and ignores its ancestors, so a widget on a page that is not
        // the current one still passes.
        QVERIFY(!found.first()->isHidden());
    }

    // Covers both ways a text can reach the screen: translated while the form is being built, and
    // replaced afterwards in a form that already exists.
    void everyTextIsTranslated_data()
    {
        QTest::addColumn<bool>("languageChangedLater");
        QTest::newRow("when built") << false;
        QTest::newRow("after a language change") << true;
    }

    // Every page's texts are looked up in the one context "SettingsWidget",
    // whichever file the page comes from.
    void everyTextIsTranslated()
    {
        QFETCH(bool, languageChangedLater);
        // Declared before the widget and the form, so it is destroyed after them.
        ReversingTranslator translator;
        QWidget widget;
        SettingsWidgetForm form;
        // In this branch setupUi() first fills in the source texts. The host is a plain QWidget,
        // which does not retranslate itself when the language changes, so retranslateUi() has to
        // be called explicitly once the translator is installed.
        if (languageChangedLater) {
            form.setupUi(&widget);
            QCoreApplication::installTranslator(&translator);
            form.retranslateUi(&widget);
        } else {
            // Here the translator must come first, so that the texts set by setupUi() itself are
            // already the reversed ones.
            QCoreApplication::installTranslator(&translator);
            form.setupUi(&widget);
        }
        // The widgets have stored their texts by now, so removing the translator does not alter
        // them. Doing it ahead of the checks matters because a failing QCOMPARE returns from the
        // function at once.
        QCoreApplication::removeTranslator(&translator);
        // The window title belongs to the host widget, which has no row in the table, so it is
        // compared separately.
        QCOMPARE(widget.windowTitle(), QString("mroF"));
        // Names are gathered instead of stopping at the first mismatch, so one failure lists every
        // text that was looked up wrongly or forgotten in retranslateUi().
        QStringList untranslated;
        for (const Row &row : formRows()) {
            if (shownText(widget.findChild<QWidget *>(row.name)) != reversed(row.text))
                untranslated << row.name;
        }
        QCOMPARE(untranslated, QStringList());
    }

    // Covers what the table leaves out: the host widget's name and sizes, the page order, the page
    // shown first, the dialog buttons and the look of the page buttons.
    void frameAndPages()
    {
        QCOMPARE(m_widget.objectName(), QString("SettingsWidget"));
        QCOMPARE(m_widget.windowTitle(), QString("Form"));
        QCOMPARE(m_widget.size(), QSize(1334, 450));
        QCOMPARE(m_widget.minimumSize(), QSize(400, 200));
        QStringList pages;
        for (int i = 0; i < m_form.stackedWidget->count(); ++i)
            pages << m_form.stackedWidget->widget(i)->objectName();
        // The order counts, because a stacked widget addresses its pages by index: "firewall" is
        // at index 3 and "serverSites" at index 5.
        QCOMPARE(pages,
            (QStringList {
                "general", "utilities", "network", "firewall", "vpn", "serverSites", "account" }));
        // The bare form opens on the firewall page, not on the first one, so a page inserted
        // before it must not shift the initial selection.
        QCOMPARE(m_form.stackedWidget->currentWidget(), m_form.firewall);
        // The whole set of flags is compared, so an additional standard button fails as surely as
        // a missing one.
        QCOMPARE(m_form.buttonBox->standardButtons(),
            QDialogButtonBox::Save | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults);
        for (QPushButton *button : m_form.buttonsWidget->findChildren<QPushButton *>()) {
            QVERIFY(button->isFlat());
            QCOMPARE(button->minimumHeight(), 40);
            QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        }
        QCOMPARE(m_form.buttonsWidget->minimumWidth(), 100);
    }

    // The page columns and the content column keep the style's margins, as
    // a layout set up in code has them; only the rows the form names get 0.
    void columnsKeepTheStyleMargins()
    {
        QWidget parent;
        QWidget child(&parent);
        // The reference margins come from a temporary layout on a child widget, because a style
        // may give a window other margins than a child. The layout is gone at the end of this
        // statement, but the margins have been returned by value.
        const QMargins styleMargins = QVBoxLayout(&child).contentsMargins();
        QWidgetList columns { m_widget.findChild<QWidget *>("widget_12") };
        // Only the direct children of each page are columns. Deeper rows are left out, since some
        // of them have their margins set to 0 on purpose.
        for (int i = 0; i < m_form.stackedWidget->count(); ++i)
            columns << m_form.stackedWidget->widget(i)->findChildren<QWidget *>(
                QString(), Qt::FindDirectChildrenOnly);
        QStringList others;
        for (QWidget *column : columns) {
            // A column without a layout has no margins to compare and is passed over here, though
            // it still counts in the total below.
            if (column->layout() && column->layout()->contentsMargins() != styleMargins)
                others << column->objectName();
        }
        QCOMPARE(others, QStringList());
        // One content column plus fifteen direct children over the seven pages. The fixed total
        // keeps the loop from passing merely because the search found fewer columns, and it must
        // be adjusted when a page gains or loses one.
        QCOMPARE(columns.size(), 16);
    }

    void onlyTheTwoAddButtonsAreEnabledAmongTheListButtons()
    {
        // The names are collected in the order of the loop below, so the expected list has to
        // follow that order as well.
        QStringList enabled;
        for (QPushButton *button : { m_form.addProcessToKillList,
                 m_form.removeSelectedProcessFromKillList, m_form.testKillAll,
                 m_form.serverSitesDedicatedIpAdd, m_form.serverSitesDedicatedIpModify,
                 m_form.serverSitesDedicatedIpRemove, m_form.serverSitesPersonalRemoteVpnAdd,
                 m_form.serverSitesPersonalRemoteVpnRemove }) {
            if (button->isEnabled())
                enabled << button->objectName();
        }
        QCOMPARE(enabled,
            (QStringList { "serverSitesDedicatedIpAdd", "serverSitesPersonalRemoteVpnAdd" }));
    }

    void lengthLimits_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("proxy port") << "proxyPort";
        QTest::newRow("WireGuard MTU") << "wireGuardMtuLineEdit";
    }

    // Types through key events instead of calling setText(), so the limit is tested the way a user
    // meets it. Of "1234567" the first five characters are kept.
    void lengthLimits()
    {
        QFETCH(QString, name);
        QWidget widget;
        SettingsWidgetForm form;
        // A separate form is used because typing and enabling the panel would spoil the initial
        // state that other tests compare.
        form.setupUi(&widget);
        auto *edit = widget.findChild<QLineEdit *>(name);
        QVERIFY(edit);
        // The proxy port sits in its panel, disabled until its radio button.
        edit->parentWidget()->setEnabled(true);
        // The port field starts with "65535", which already fills its five characters; without
        // clearing it, the typed digits would be rejected and the old text would remain.
        edit->clear();
        QTest::keyClicks(edit, "1234567");
        QCOMPARE(edit->text(), QString("12345"));
        QCOMPARE(edit->maxLength(), 5);
    }

    void listsAndLabels()
    {
        // With MultiSelection each click toggles one item without a modifier key, so several
        // entries can be selected and then handled together.
        for (QListWidget *list : { m_form.processesToKillByNameList,
                 m_form.serverSitesDedicatedIpList, m_form.serverSitesPersonalRemoteVpnList })
            QCOMPARE(list->selectionMode(), QAbstractItemView::MultiSelection);
        QVERIFY(m_form.processesToKillByNameList->isSortingEnabled());
        QVERIFY(m_form.serverSitesDedicatedIpLabel->wordWrap());
        // The text of this label contains line breaks. As plain text they are kept, and nothing in
        // it is interpreted as markup.
        QCOMPARE(m_form.serverSitesDedicatedIpLabel->textFormat(), Qt::PlainText);
        // With this set the label opens a clicked link itself instead of emitting linkActivated().
        QVERIFY(m_form.serverSitesPersonalRemoteVpnLink->openExternalLinks());
        QCOMPARE(m_form.nextDueDateEdit->alignment(), Qt::AlignCenter);
        QVERIFY(!m_form.refreshDNSCacheNow->isCheckable());
        // A combo box with no items has an empty current text, so nothing is preselected in the
        // bare form.
        QCOMPARE(m_form.recoverDNSStackOnStart->currentText(), QString());
        QVERIFY(m_form.wireGuardMtuLineEdit->minimumWidth() >= 30);
    }

    // Every slot of the frame finds its widget by name: a renamed widget
    // would leave its slot silently unconnected.
    void everySlotIsConnectedByName()
    {
        // The capture has to exist before the widget, because Qt prints its warning about a slot
        // without a matching object during construction. Any other warning raised there fails the
        // test too, and the comparison shows its text.
        LogCapture log;
        SettingsWidget widget;
        QCOMPARE(log.lines(QtWarningMsg), QStringList());
    }

    // The addresses the entry dialogs must not take twice: the dedicated IPs,
    // then the WireGuard endpoints, in list order; an item without a record
    // counts as an empty one.
    void usedServerAddressesInListOrder()
    {
        SettingsWidget widget;
        auto *dedicated = widget.findChild<QListWidget *>("serverSitesDedicatedIpList");
        auto *personal = widget.findChild<QListWidget *>("serverSitesPersonalRemoteVpnList");
        // The first address sorts after the second as text, so the expected order holds only if
        // neither the list nor the result is sorted. Constructing an item with the list as parent
        // appends it and hands over ownership.
        for (const char *address : { "203.0.113.7", "198.51.100.9" }) {
            auto *item = new QListWidgetItem(address, dedicated);
            // The record travels in the item's user role, apart from the text it displays.
            item->setData(Qt::UserRole,
                QVariant::fromValue(makeUserDedicatedIpSite(
                    "USA", "office", address, QDir(), "UDP", 0, false, 0, false, 0, true, {})));
        }
        // This item has only its display text. Its entry in the result is empty, which shows that
        // the visible text is not taken as an address.
        new QListWidgetItem("no record", dedicated);
        auto *peer = new QListWidgetItem("home", personal);
        peer->setData(Qt::UserRole,
            QVariant::fromValue(WireGuardConfig("DEU", "home",
                "[Interface]\nPrivateKey = IKHj2YdVatsQffgB0CtuzybrQkaBc7g8oBF/VD23vFf=\n"
                "Address = 192.0.2.2/32\n\n[Peer]\n"
                "PublicKey = GLoxZHniTqsvP69Bu3YxfhjJB6pDc6aiDfPG93GzqEQ=\n"
                "AllowedIPs = 0.0.0.0/0\nEndpoint = 203.0.113.50:51820\n")));
        new QListWidgetItem("no record", personal);
        // Five items give five entries. Those without a record stay in place as empty strings
        // instead of being dropped, so the positions still match the rows: three dedicated ones
        // first, then two personal ones.
        QCOMPARE(widget.usedServerAddresses(),
            (QStringList { "203.0.113.7", "198.51.100.9", "", "203.0.113.50", "" }));
    }

    // The frame makes the proxy panels follow their radio buttons.
    void proxyPanelsFollowTheirRadioButtons_data()
    {
        QTest::addColumn<QString>("radio");
        QTest::addColumn<bool>("stealthEnabled");
        QTest::addColumn<bool>("customEnabled");
        QTest::newRow("direct") << "proxySettingsDirect" << false << false;
        QTest::newRow("stealth") << "proxySettingsStealth" << true << false;
        QTest::newRow("custom") << "proxySettingsCustom" << false << true;
    }

    void proxyPanelsFollowTheirRadioButtons()
    {
        QFETCH(QString, radio);
        QFETCH(bool, stealthEnabled);
        QFETCH(bool, customEnabled);
        SettingsWidget widget;
        auto *stealth = widget.findChild<QWidget *>("proxySettingsStealthValues");
        auto *custom = widget.findChild<QWidget *>("proxySettingsCustomValues");
        // The initial state has the direct connection checked and both panels disabled, so
        // whatever is enabled later comes from the radio buttons.
        QVERIFY(!stealth->isEnabled() && !custom->isEnabled());
        // Stealth is selected first in every case so that something really changes. Direct is
        // already checked at the start, and checking it again would emit no signal; after this
        // step the "direct" case proves that the stealth panel is disabled again.
        widget.findChild<QRadioButton *>("proxySettingsStealth")->setChecked(true);
        // The radio buttons exclude one another, so checking this one unchecks stealth unless it
        // is stealth itself, in which case the call changes nothing. In the "custom" case one
        // panel must be disabled and the other enabled by this single step.
        widget.findChild<QRadioButton *>(radio)->setChecked(true);
        QCOMPARE(stealth->isEnabled(), stealthEnabled);
        QCOMPARE(custom->isEnabled(), customEnabled);
    }
};

// The class has Q_OBJECT and is declared in a source file, so its generated moc code has to be
// included after the class definition; without it the meta-object that Qt Test uses to find the
// slots would be undefined at link time.
KELVORAN_TEST_MAIN(TestSettingsForm)
#include "tst_settingsform.moc"
