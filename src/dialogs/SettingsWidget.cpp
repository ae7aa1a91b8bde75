/*
 * Moves settings between the form's widgets and two stores, the backend settings and the GUI
 * settings. The constructor builds the form, notes the theme, accessibility and proxy values found
 * at opening, and gives the sections their widgets. The setters must run before load(), which
 * fills the sections; after that, slots connected by name pass user actions to the section
 * concerned. Save writes the sections first, then the held default-server change, and last asks
 * the VPN backend for a new server list if custom servers or the proxy changed. Cancel stores just
 * the current page and drops the held change.
 */
#include "dialogs/SettingsWidget.h"

#include "dialogs/GuiLocalDnsJsonRefresher.h"
#include "dialogs/SettingsWidgetForm.h"
#include "gui/MessageBoxBuilder.h"
#include "gui/NullEventMessageCloser.h"
#include "gui/ProgressBarDialog.h"
#include "gui/StyleSheet.h"
#include "messaging/VpnBackend.h"
#include "model/WireGuardConfig.h"
#include "os/OsAbstraction.h"
#include "protection/DnsJson.h"
#include "protection/LocalDnsJsonRefresh.h"
#include "serverlist/KelvoranServerSite.h"
#include "serverlist/ServerCatalogue.h"
#include "settings/BackendSettings.h"
#include "settings/GuiSettings.h"

#include <QCheckBox>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QUrl>

SettingsWidget::SettingsWidget(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<SettingsWidgetForm>())
{
    // This also connects the on_ slots, so widget signals can reach them from here on, while the
    // sections get their widgets only in initSections() below. Nothing in between may change a
    // widget whose slot calls a section.
    ui->setupUi(this);
    setStyleSheet(StyleSheet::byTheme(QStringLiteral(":/resources/SettingsWidget.qss"),
        QStringLiteral(":/resources/ModernSettings.qss")));
    // Keeps the stealth values usable only while their radio button is chosen. toggled is also
    // emitted when code changes the button, so a choice made by load() updates the group as well.
    connect(ui->proxySettingsStealth, &QRadioButton::toggled, ui->proxySettingsStealthValues,
        &QWidget::setEnabled);
    connect(ui->proxySettingsCustom, &QRadioButton::toggled, ui->proxySettingsCustomValues,
        &QWidget::setEnabled);
    {
        const GuiSettings guiSettings;
        // Kept for isGuiThemeChanged(), which compares the stored values with these.
        themeAtOpen = guiSettings.showTheme();
        accessibilityAtOpen = guiSettings.isAccessibilityEnabled();
    }
    // Kept for onDialogSave(), so it must be read before any section can save a new proxy.
    proxySettingsAtOpen = BackendSettings().proxySettings();
    initSections();
}

// Defined here because the header only forward-declares SettingsWidgetForm, and unique_ptr needs
// the complete type to delete it.
SettingsWidget::~SettingsWidget() = default;

void SettingsWidget::initSections()
{
    // The widgets are handed over by position. Two neighbours of the same class can be swapped
    // without a compile error, so keep each argument list in step with the init() of its section.
    // The sections are declared after ui and are destroyed before it.
    SettingsWidgetForm &f = *ui;
    generalSection.init(f.autostart, f.autoConnect, f.autoLogin, f.stillActiveWarning,
        f.tuntap_widget, f.CheckTunTapOnConnect);
    appearanceSection.init(f.hideFromDock, f.dpiScaling, f.rememberWindowGeometry, f.qmlThemeOption,
        f.themeOptionBox, f.trayThemeOption, f.accessibility, f.hideAdvertisements,
        f.enableTrayIcon, f.startMinimized, f.minimizeOnConnect, f.closeToTray, f.minimizeToTray,
        f.displayNotifications, f.disconnectNotification, f.trayIconTheme, f.minimizeToTray_widget);
    credentialsSection.init(f.forgetCredentials);
    appKillSection.init(f.armKillswitch, f.doTerminateProcessesOnDisconnect,
        f.processesToKillByNameList, f.nameOfProcessToAdd, f.addProcessToKillList,
        f.removeSelectedProcessFromKillList, f.testKillAll);
    scriptsSection.init(f.doExecuteExternalScripts, f.pathToBeforeConnectScript,
        f.pathToAfterConnectScript, f.pathToAfterDisconnectScript);
    leakProtectionSection.init(f.seamlessReconnect, f.blockInternetWhenNotConnected,
        f.preventIPv6Leak, f.preventWebRtcLeak);
    firewallSection.init(f.firewallBlocking, f.lanBypass, f.lanBypassSpacer);
    dnsSection.init(f.blockOutsideDns, f.refreshDNSCache, f.cleanDNSCache,
        f.lookupHostnameBeforeConnecting, f.dnsManagerLabel, f.dnsManagerComboBox, f.useAdBlockDns,
        f.useCustomDns, f.onStartDnsLabel, f.onStartDnsComboBox, f.beforeConnectDnsLabel,
        f.beforeConnectDnsComboBox, f.afterConnectDnsLabel, f.afterConnectDnsComboBox,
        f.recoverDNSStackOnStart);
    vpnSection.init(this, f.tlsMinimumVersionLabel, f.tlsMinimumVersionComboBox, f.mtuComboBox,
        f.mtuLineEdit, f.windowsDriverOptionComboBox, f.windowsDriverOption,
        f.stunnelVersionComboBox, f.proxySettingsDirect, f.proxySettingsStealth,
        f.stealthProxyServer, f.proxySettingsCustom, f.proxyProtocol, f.proxyAddress, f.proxyPort,
        f.proxyAddressCheck, f.wireGuardGroupBox, f.wireGuardMtuLineEdit);
    dedicatedIpSection.init(f.serverSitesDedicatedIpList, f.serverSitesDedicatedIpAdd,
        f.serverSitesDedicatedIpModify, f.serverSitesDedicatedIpRemove,
        f.wireguardPriKeyRefreshCheckbox);
    personalRemoteVpnSection.init(f.serverSitesPersonalRemoteVpnList,
        f.serverSitesPersonalRemoteVpnRemove, f.serverSitesPersonalRemoteVpnLink);
    accountSection.init(
        f.loginStatus, f.loginLogoutButton, f.nextDueDateEdit, f.nextDueDateWarningLabel);
    debugLogSection.init(f.logOptionComboBox, f.logToFileWarningActive, f.logFolderPathLineEdit,
        f.showLogButton, f.cleanLogFolderButton, f.logFolderSizeBytes);
}

void SettingsWidget::setOsAbstraction(OsAbstraction *os)
{
    osAbstraction = os;
    // Uses the pointer at once, so it must not be null.
    ui->autostart->setVisible(osAbstraction->isAutostartSupported());
}

void SettingsWidget::setVpnBackend(VpnBackend *backend)
{
    // Kept without ownership: the backend must outlive the slots and the Save that use it.
    vpnBackend = backend;
}

void SettingsWidget::setKillSwitchActive(bool active)
{
    // Only remembered here. The leak protection section sees it at the next load(), so a call
    // after load() changes nothing on screen by itself.
    killSwitchActive = active;
}

void SettingsWidget::connectDialogButtons(QDialog *dialog)
{
    // Qt calls the slots of one signal in the order they were connected. This connection must stay
    // ahead of the one to accept() below, or the dialog would finish before the settings are
    // written.
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &SettingsWidget::onDialogSave);
    connect(ui->buttonBox->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
        &SettingsWidget::onRestoreDefaults);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
}

// Runs when the dialog opens and again after Restore Defaults. The load() of a section therefore
// has to replace what its widgets show: one that only appended rows would list its entries twice
// after a reset.
void SettingsWidget::load()
{
    BackendSettings backendSettings;
    GuiSettings guiSettings;
    generalSection.load(backendSettings, guiSettings, osAbstraction);
    appearanceSection.load(guiSettings);
    credentialsSection.load(backendSettings);
    appKillSection.load(backendSettings);
    scriptsSection.load(backendSettings);
    leakProtectionSection.load(backendSettings, killSwitchActive);
    firewallSection.load(backendSettings);
    dnsSection.load(backendSettings);
    vpnSection.load(backendSettings);
    dedicatedIpSection.load(backendSettings);
    personalRemoteVpnSection.load(backendSettings);
    accountSection.load(backendSettings);
    debugLogSection.load(guiSettings);

    // An index outside the pages leaves the form's own page in place.
    const int index = guiSettings.settingsDialogCurrentTabIndex();
    ui->stackedWidget->setCurrentIndex(index);
    // setCurrentIndex() emits currentChanged only if the page really changes. Without this direct
    // call, no button would be highlighted when the stored page is already the current one. After
    // a real change the slot just runs a second time with the same result.
    on_stackedWidget_currentChanged(index);
}

void SettingsWidget::hideAutoLogin()
{
    generalSection.hideAutoLogin();
}

bool SettingsWidget::isDefaultServerChanged() const
{
    return defaultServerChanged;
}

bool SettingsWidget::isGuiThemeChanged() const
{
    const GuiSettings guiSettings;
    // Compares stored values, not widgets, so edits count only once they are written. With theme 1
    // at opening, a saved 2 gives true, and a return to 1 gives false again.
    return guiSettings.showTheme() != themeAtOpen
        || guiSettings.isAccessibilityEnabled() != accessibilityAtOpen;
}

void SettingsWidget::holdDefaultServerChange(const DefaultServerChange &change)
{
    // The add, modify and remove slots all end here, so several requests in one session go into
    // the same pending change in the order they were made.
    pendingDefaultServer.takeOver(change);
}

QStringList SettingsWidget::usedServerAddresses() const
{
    QStringList addresses;
    const QListWidget *dedicated = ui->serverSitesDedicatedIpList;
    for (int row = 0; row < dedicated->count(); ++row) {
        const QVariant data = dedicated->item(row)->data(Qt::UserRole);
        // A row whose data is of another type still adds an entry, taken from a
        // default-constructed site. The result thus has one string per row: two dedicated rows and
        // one personal row give three, with the personal one last.
        addresses << (data.canConvert<KelvoranServerSite>() ? data.value<KelvoranServerSite>()
                                                            : KelvoranServerSite())
                         .dedicatedIp();
    }
    const QListWidget *personal = ui->serverSitesPersonalRemoteVpnList;
    for (int row = 0; row < personal->count(); ++row) {
        const QVariant data = personal->item(row)->data(Qt::UserRole);
        addresses << (data.canConvert<WireGuardConfig>() ? data.value<WireGuardConfig>()
                                                         : WireGuardConfig())
                         .endpointHost();
    }
    return addresses;
}

void SettingsWidget::onDialogSave()
{
    // Opened once for the whole Save; the proxy comparison at the end reads from this object after
    // the VPN section has saved.
    BackendSettings backendSettings;
    GuiSettings guiSettings;
    generalSection.save(backendSettings, guiSettings, osAbstraction, this);
    appearanceSection.save(guiSettings);
    credentialsSection.save(backendSettings);
    appKillSection.save(backendSettings, this);
    scriptsSection.save(backendSettings);
    leakProtectionSection.save(backendSettings);
    firewallSection.save(backendSettings);
    dnsSection.save(backendSettings);
    vpnSection.save(backendSettings, vpnBackend);
    dedicatedIpSection.save(backendSettings);
    personalRemoteVpnSection.save(backendSettings);
    accountSection.save(backendSettings);
    debugLogSection.save(guiSettings, this);
    guiSettings.setSettingsDialogCurrentTabIndex(ui->stackedWidget->currentIndex());

    // Written only now: a Cancel must not leave a default that names a
    // server which was never saved.
    if (pendingDefaultServer.write(guiSettings))
        defaultServerChanged = true;
    // Emptied once written, so that the same request cannot be applied a second time.
    pendingDefaultServer = DefaultServerChange();

    // Compares the proxy as saved just now with the one found at opening. A proxy that was edited
    // and then set back causes no update, while a custom-server action causes one even if its
    // dialog was cancelled, as the flag is set before the dialog opens.
    if (customServersChanged || backendSettings.proxySettings() != proxySettingsAtOpen)
        vpnBackend->updateServerList();
}

void SettingsWidget::onDialogCancel()
{
    // Only the page is written. No section's save() runs on this path, so edits still held in the
    // widgets are not stored.
    storeCurrentPage();
    pendingDefaultServer = DefaultServerChange();
}

void SettingsWidget::onRestoreDefaults()
{
    const int answer = MessageBoxBuilder::exec(this, tr("Resetting settings to default!"),
        QMessageBox::Ok | QMessageBox::Cancel, 2, tr("Are you sure?"), tr("Warning"),
        QMessageBox::Cancel, 0, QSharedPointer<NullEventMessageCloser>::create());
    // Any answer but Ok, including the default Cancel, leaves both the store and the widgets as
    // they are.
    if (answer != QMessageBox::Ok)
        return;
    // Resets the GUI settings right away, without waiting for Save. The load() that follows
    // refills all the sections from the stores, so unsaved edits in the widgets are replaced too.
    GuiSettings().reset();
    load();
}

void SettingsWidget::storeCurrentPage()
{
    GuiSettings().setSettingsDialogCurrentTabIndex(ui->stackedWidget->currentIndex());
}

void SettingsWidget::on_serverSitesDedicatedIpAdd_clicked()
{
    customServersChanged = true;
    BackendSettings backendSettings;
    holdDefaultServerChange(
        dedicatedIpSection.addServerSite(this, usedServerAddresses(), backendSettings));
}

void SettingsWidget::on_serverSitesDedicatedIpModify_clicked()
{
    customServersChanged = true;
    BackendSettings backendSettings;
    // The addresses come from every row of both lists, so the address of the entry being modified
    // is among them.
    holdDefaultServerChange(
        dedicatedIpSection.modifyServerSite(this, usedServerAddresses(), backendSettings));
}

void SettingsWidget::on_serverSitesPersonalRemoteVpnAdd_clicked()
{
    customServersChanged = true;
    BackendSettings backendSettings;
    holdDefaultServerChange(personalRemoteVpnSection.addEntry(this, backendSettings));
}

void SettingsWidget::on_serverSitesDedicatedIpRemove_clicked()
{
    customServersChanged = true;
    // The default asked for in this session counts, not only the stored one.
    const QString defaultServerSiteId
        = pendingDefaultServer.appliedTo(GuiSettings().serverSiteId());
    holdDefaultServerChange(dedicatedIpSection.removeSelected(defaultServerSiteId, this));
}

void SettingsWidget::on_serverSitesPersonalRemoteVpnRemove_clicked()
{
    customServersChanged = true;
    // The default asked for in this session counts, not only the stored one.
    const QString defaultServerSiteId
        = pendingDefaultServer.appliedTo(GuiSettings().serverSiteId());
    holdDefaultServerChange(personalRemoteVpnSection.removeSelected(defaultServerSiteId, this));
}

void SettingsWidget::on_stackedWidget_currentChanged(int)
{
    // Pairs each page with its button. A new page needs an entry here, or showing it leaves every
    // button plain and ends in the warning below.
    const QList<QPair<QWidget *, QPushButton *>> pages {
        { ui->general, ui->generalWidgetButton },
        { ui->utilities, ui->utilitiesWidgetButton },
        { ui->network, ui->networkWidgetButton },
        { ui->firewall, ui->firewallWidgetButton },
        { ui->vpn, ui->vpnWidgetButton },
        { ui->serverSites, ui->serversWidgetButton },
        { ui->account, ui->accountWidgetButton },
    };
    // All buttons are cleared first, because the slot is not told which page was shown before.
    for (const auto &page : pages)
        page.second->setStyleSheet(QStringLiteral("background-color: transparent"));
    QWidget *current = ui->stackedWidget->currentWidget();
    for (const auto &page : pages) {
        if (page.first != current)
            continue;
        // Compared by widget rather than by index, so the order of the pages in the form does not
        // matter.
        if (current == ui->serverSites)
            dedicatedIpSection.focusAddButton();
        page.second->setStyleSheet(QStringLiteral("background-color: darkgrey"));
        return;
    }
    qDebug("Warning: Current widget unknown");
}

void SettingsWidget::on_refreshDNSCacheNow_clicked()
{
    GuiLocalDnsJsonRefresher refresher;
    // The button for cleaning the cache follows the file on disk, so a pass that left no file
    // behind leaves it disabled.
    connect(&refresher, &GuiLocalDnsJsonRefresher::refreshFinished, this,
        [this] { ui->cleanDNSCache->setEnabled(DnsJson::localFileExists()); });
    const QStringList hostnames = allServerHostNames();
    // Paired with removeRoutesToDns() at the end. The look-ups run between the two calls, and an
    // early return added there would leave the routes in place.
    osAbstraction->protectRoutesToDns();
    {
        // The system's resolvers as forwarders: without any, the look-ups would
        // start from the root servers and pass the resolver the user set.
        LocalDnsJsonRefresh refresh(hostnames, osAbstraction->getNameServers(), true);
        // Declared after refresh and so destroyed before it, which keeps the reference captured by
        // the closing handler valid for as long as the dialog exists.
        ProgressBarDialog progress(this);
        connect(&progress, &ProgressBarDialog::closingDialog, this, [&refresh] {
            refresh.stop();
            qDebug("Stop Refreshing DNS Cache");
        });
        progress.setWindowTitle(tr("Refreshing DNS Cache"));
        progress.reset();
        // The range ends at the number of host names, and the index reported with each look-up
        // becomes the bar's value: 40 names give a range of 0 to 40.
        progress.setRange(0, hostnames.size());
        progress.setTextVisible(true);
        connect(&refresh, &LocalDnsJsonRefresh::lookingUpHostname, this,
            [&progress](const QString &hostname, int index, int) {
                progress.setProgress(index, hostname);
            });
        // Set by the handler below, and read after start() to tell whether the pass has already
        // ended.
        bool finished = false;
        connect(&refresh, &LocalDnsJsonRefresh::dnslookupfinished, this,
            [&refresher, &progress, &finished] {
                finished = true;
                // Emitted before the dialog closes, so the clean button is already up to date when
                // exec() returns.
                emit refresher.refreshFinished();
                qDebug("Refreshing DNS Cache Complete");
                progress.close();
            });
        refresh.start();
        qDebug("User action: Refreshing DNS Cache");
        // A pass with nothing to look up ends inside start(): its close came
        // before the dialog was shown, and exec() would then wait for ever.
        if (!finished)
            progress.exec();
    }
    // Reached only after the block above has destroyed the refresh and its dialog, so no look-up
    // object is left when the routes go.
    osAbstraction->removeRoutesToDns();
}

// Switches by page widget instead of a fixed index. A page that is not in the stack changes
// nothing.
void SettingsWidget::showPage(QWidget *page)
{
    for (int index = 0; index < ui->stackedWidget->count(); ++index) {
        if (ui->stackedWidget->widget(index) == page) {
            ui->stackedWidget->setCurrentIndex(index);
            return;
        }
    }
}

// The page buttons only switch the stack. The highlight follows from currentChanged, so it is also
// right when the page is changed in another way.
void SettingsWidget::on_generalWidgetButton_clicked()
{
    showPage(ui->general);
}

void SettingsWidget::on_utilitiesWidgetButton_clicked()
{
    showPage(ui->utilities);
}

void SettingsWidget::on_networkWidgetButton_clicked()
{
    showPage(ui->network);
}

void SettingsWidget::on_firewallWidgetButton_clicked()
{
    showPage(ui->firewall);
}

void SettingsWidget::on_vpnWidgetButton_clicked()
{
    showPage(ui->vpn);
}

void SettingsWidget::on_serversWidgetButton_clicked()
{
    showPage(ui->serverSites);
}

void SettingsWidget::on_accountWidgetButton_clicked()
{
    showPage(ui->account);
}

// Connected through its name, made of on_, the object name and the signal. Renaming the slot or
// the widget alone still compiles, but the click then does nothing and Qt only logs a warning at
// run time.
void SettingsWidget::on_reinstallTunTapDriver_clicked()
{
    generalSection.reinstallTunTapDriver(osAbstraction);
}

// stateChanged also fires when code sets the box, so this can run during load() and not just on a
// click.
void SettingsWidget::on_enableTrayIcon_stateChanged(int state)
{
    appearanceSection.onTrayIconStateChanged(state);
}

void SettingsWidget::on_displayNotifications_stateChanged(int state)
{
    appearanceSection.onDisplayNotificationsStateChanged(state);
}

void SettingsWidget::on_addProcessToKillList_clicked()
{
    appKillSection.addProcess();
}

void SettingsWidget::on_removeSelectedProcessFromKillList_clicked()
{
    appKillSection.removeSelectedProcesses();
}

void SettingsWidget::on_nameOfProcessToAdd_textChanged(const QString &text)
{
    appKillSection.onProcessNameTextChanged(text);
}

void SettingsWidget::on_processesToKillByNameList_itemSelectionChanged()
{
    appKillSection.onProcessSelectionChanged();
}

void SettingsWidget::on_testKillAll_clicked()
{
    appKillSection.killSelectedProcesses();
}

void SettingsWidget::on_selectProcessName_clicked()
{
    appKillSection.selectProcess();
}

void SettingsWidget::on_selectPathToBeforeConnectScript_clicked()
{
    scriptsSection.selectBeforeConnectScript(this);
}

void SettingsWidget::on_selectPathToAfterConnectScript_clicked()
{
    scriptsSection.selectAfterConnectScript(this);
}

void SettingsWidget::on_selectPathToAfterDisconnectScript_clicked()
{
    scriptsSection.selectAfterDisconnectScript(this);
}

void SettingsWidget::on_serverSitesDedicatedIpList_itemSelectionChanged()
{
    dedicatedIpSection.onSelectionChanged();
}

void SettingsWidget::on_serverSitesPersonalRemoteVpnList_itemSelectionChanged()
{
    personalRemoteVpnSection.onSelectionChanged();
}

void SettingsWidget::on_proxyAddress_textChanged(const QString &text)
{
    vpnSection.onProxyAddressTextChanged(text);
}

// The text is not passed on: the VPN section was given the port field itself in init().
void SettingsWidget::on_proxyPort_textChanged(const QString &)
{
    vpnSection.onProxyPortTextChanged();
}

void SettingsWidget::on_showLogButton_clicked()
{
    debugLogSection.showLog(this);
}

void SettingsWidget::on_forgetCredentials_clicked()
{
    BackendSettings backendSettings;
    credentialsSection.forgetCredentials(backendSettings, this);
}

void SettingsWidget::on_resetDefaultConfig_clicked()
{
    generalSection.resetDefaultConfig(vpnBackend);
}

void SettingsWidget::on_dnsListWidget_clicked()
{
    dnsSection.editStaticDns(this);
}

void SettingsWidget::on_useAdBlockDns_toggled(bool checked)
{
    dnsSection.onAdBlockDnsToggled(checked);
}

void SettingsWidget::on_useCustomDns_toggled(bool checked)
{
    dnsSection.onCustomDnsToggled(checked);
}

void SettingsWidget::on_setSystemDNSButton_clicked()
{
    dnsSection.setSystemDns(vpnBackend, this);
}

// Also runs when code selects another entry, as can happen while the VPN section loads.
void SettingsWidget::on_mtuComboBox_currentIndexChanged(int index)
{
    vpnSection.onMtuComboIndexChanged(index);
}

void SettingsWidget::on_mtuLineEdit_textChanged(const QString &)
{
    vpnSection.onMtuTextChanged();
}

void SettingsWidget::on_wireGuardMtuLineEdit_textChanged(const QString &)
{
    vpnSection.onWireGuardMtuTextChanged();
}

void SettingsWidget::on_clearScript_clicked()
{
    scriptsSection.clearScripts();
}

void SettingsWidget::on_logFolderSizeRefreshButton_clicked()
{
    debugLogSection.onLogFolderSizeRefreshClicked();
}

void SettingsWidget::on_cleanLogFolderButton_clicked()
{
    debugLogSection.cleanLogFolder(this);
}

void SettingsWidget::on_cleanDNSCache_clicked()
{
    dnsSection.cleanDnsCache(this);
}

// clicked, unlike toggled or stateChanged, is not emitted when code sets the box, so load() does
// not run this slot.
void SettingsWidget::on_seamlessReconnect_clicked()
{
    leakProtectionSection.onSeamlessReconnectClicked();
}

// Runs for user clicks only, so a box set by code does not update the LAN bypass through this
// slot.
void SettingsWidget::on_firewallBlocking_clicked()
{
    firewallSection.updateLanBypassEnabled();
}

void SettingsWidget::on_accessibility_stateChanged(int state)
{
    appearanceSection.onAccessibilityStateChanged(state);
}

void SettingsWidget::on_loginLogoutButton_clicked()
{
    BackendSettings backendSettings;
    // Read before the section acts, since the click itself can change the login state. A click
    // that starts from the logged-out state leaves the server lists alone.
    const bool loggingOut = backendSettings.isLoggedIn();
    accountSection.onLoginLogoutClicked(backendSettings, vpnBackend);
    if (loggingOut)
        dropServerManagedSites();
}

// Logging out took the account's dedicated IPs from the store at once. The
// list must not offer them to Save again, and the stored default must not
// name one of them (a default held for Save names an entry of the user's).
void SettingsWidget::dropServerManagedSites()
{
    const QStringList removed = dedicatedIpSection.removeServerManaged();
    GuiSettings guiSettings;
    // The stored default is removed only if it names one of the sites just taken from the list. A
    // default naming any other server stays.
    if (guiSettings.hasConnectionPreferences() && removed.contains(guiSettings.serverSiteId())) {
        guiSettings.removeServerSiteId();
        // Set without a Save, because the stored default is already gone: isDefaultServerChanged()
        // reports it even if the dialog is then cancelled.
        defaultServerChanged = true;
    }
}
