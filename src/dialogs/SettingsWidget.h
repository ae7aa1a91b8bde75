#pragma once

#include "dialogs/AccountSettingsSection.h"
#include "dialogs/AppKillSettingsSection.h"
#include "dialogs/AppearanceSettingsSection.h"
#include "dialogs/CredentialsSettingsSection.h"
#include "dialogs/DebugLogSettingsSection.h"
#include "dialogs/DedicatedIpSettingsSection.h"
#include "dialogs/DefaultServerChange.h"
#include "dialogs/DnsSettingsSection.h"
#include "dialogs/FirewallSettingsSection.h"
#include "dialogs/GeneralSettingsSection.h"
#include "dialogs/LeakProtectionSettingsSection.h"
#include "dialogs/PersonalRemoteVpnSettingsSection.h"
#include "dialogs/ScriptsSettingsSection.h"
#include "dialogs/VpnSettingsSection.h"
#include "model/ProxySettings.h"

#include <QStringList>
#include <QWidget>
#include <memory>

class OsAbstraction;
class QDialog;
class SettingsWidgetForm;
class VpnBackend;

// The frame of the settings dialog: the form of seven pages and the thirteen
// sections, loaded and saved in one fixed order; Save, Cancel and Restore
// Defaults; the page buttons; the bookkeeping of custom-server changes; and
// the refresh of the local DNS cache.
class SettingsWidget : public QWidget {
    Q_OBJECT

public:
    explicit SettingsWidget(QWidget *parent = nullptr);
    ~SettingsWidget() override;

    // Also shows the autostart option only where autostart is supported.
    void setOsAbstraction(OsAbstraction *osAbstraction);
    void setVpnBackend(VpnBackend *vpnBackend);
    void setKillSwitchActive(bool active);
    // Save, Cancel and Restore Defaults of the button box. Save writes before
    // the dialog closes; every way of rejecting the dialog goes through its
    // reject(), which takes the Cancel path (onDialogCancel).
    void connectDialogButtons(QDialog *dialog);
    void load();
    void hideAutoLogin();

    // True when a Save wrote a default-server change or a logout removed the
    // stored default.
    bool isDefaultServerChanged() const;
    bool isGuiThemeChanged() const;

    // A custom-server dialog asked to change the default server: held until
    // Save writes it, dropped by Cancel.
    void holdDefaultServerChange(const DefaultServerChange &change);
    // The addresses of the custom servers in the two lists, in list order.
    QStringList usedServerAddresses() const;

public slots:
    void onDialogSave();
    void onDialogCancel();
    void onRestoreDefaults();

private slots:
    void on_reinstallTunTapDriver_clicked();
    void on_enableTrayIcon_stateChanged(int state);
    void on_displayNotifications_stateChanged(int state);
    void on_addProcessToKillList_clicked();
    void on_removeSelectedProcessFromKillList_clicked();
    void on_nameOfProcessToAdd_textChanged(const QString &text);
    void on_processesToKillByNameList_itemSelectionChanged();
    void on_testKillAll_clicked();
    void on_selectProcessName_clicked();
    void on_selectPathToBeforeConnectScript_clicked();
    void on_selectPathToAfterConnectScript_clicked();
    void on_selectPathToAfterDisconnectScript_clicked();
    void on_serverSitesDedicatedIpList_itemSelectionChanged();
    void on_serverSitesPersonalRemoteVpnList_itemSelectionChanged();
    void on_proxyAddress_textChanged(const QString &text);
    void on_proxyPort_textChanged(const QString &);
    void on_showLogButton_clicked();
    void on_forgetCredentials_clicked();
    void on_resetDefaultConfig_clicked();
    void on_dnsListWidget_clicked();
    void on_useAdBlockDns_toggled(bool checked);
    void on_useCustomDns_toggled(bool checked);
    void on_setSystemDNSButton_clicked();
    void on_mtuComboBox_currentIndexChanged(int index);
    void on_mtuLineEdit_textChanged(const QString &);
    void on_wireGuardMtuLineEdit_textChanged(const QString &);
    void on_clearScript_clicked();
    void on_logFolderSizeRefreshButton_clicked();
    void on_cleanLogFolderButton_clicked();
    void on_cleanDNSCache_clicked();
    void on_seamlessReconnect_clicked();
    void on_firewallBlocking_clicked();
    void on_accessibility_stateChanged(int state);
    void on_loginLogoutButton_clicked();
    void on_serverSitesDedicatedIpAdd_clicked();
    void on_serverSitesDedicatedIpModify_clicked();
    void on_serverSitesPersonalRemoteVpnAdd_clicked();
    void on_serverSitesDedicatedIpRemove_clicked();
    void on_serverSitesPersonalRemoteVpnRemove_clicked();
    void on_stackedWidget_currentChanged(int index);
    void on_refreshDNSCacheNow_clicked();
    void on_generalWidgetButton_clicked();
    void on_utilitiesWidgetButton_clicked();
    void on_networkWidgetButton_clicked();
    void on_firewallWidgetButton_clicked();
    void on_vpnWidgetButton_clicked();
    void on_serversWidgetButton_clicked();
    void on_accountWidgetButton_clicked();

private:
    void initSections();
    void showPage(QWidget *page);
    void storeCurrentPage();
    void dropServerManagedSites();

    std::unique_ptr<SettingsWidgetForm> ui;
    VpnBackend *vpnBackend = nullptr;
    OsAbstraction *osAbstraction = nullptr;
    bool killSwitchActive = false;
    bool defaultServerChanged = false;
    int themeAtOpen = 1;
    bool accessibilityAtOpen = false;
    bool customServersChanged = false;
    ProxySettings proxySettingsAtOpen;
    DefaultServerChange pendingDefaultServer;

    GeneralSettingsSection generalSection;
    AppearanceSettingsSection appearanceSection;
    CredentialsSettingsSection credentialsSection;
    AppKillSettingsSection appKillSection;
    ScriptsSettingsSection scriptsSection;
    LeakProtectionSettingsSection leakProtectionSection;
    FirewallSettingsSection firewallSection;
    DnsSettingsSection dnsSection;
    VpnSettingsSection vpnSection;
    DedicatedIpSettingsSection dedicatedIpSection;
    PersonalRemoteVpnSettingsSection personalRemoteVpnSection;
    AccountSettingsSection accountSection;
    DebugLogSettingsSection debugLogSection;
};
