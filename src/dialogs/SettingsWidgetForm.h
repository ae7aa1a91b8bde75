#pragma once

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpacerItem;
class QStackedWidget;
class QWidget;

// The static widget tree of the settings widget: page buttons, seven pages
// and the dialog buttons. The object names are a contract: the widget's slots
// connect to them by name and the sections and style sheets find them by it.
// The widgets belong to the widget they are set up on; this object only
// points at them.
class SettingsWidgetForm {
public:
    // Builds the tree, applies the texts, shows the "firewall" page and
    // connects the widget's slots by name.
    void setupUi(QWidget *settingsWidget);
    // Every text, title, placeholder and combo item, in the context
    // "SettingsWidget".
    void retranslateUi(QWidget *settingsWidget);

    QWidget *buttonsWidget = nullptr;
    QPushButton *generalWidgetButton = nullptr;
    QPushButton *utilitiesWidgetButton = nullptr;
    QPushButton *networkWidgetButton = nullptr;
    QPushButton *firewallWidgetButton = nullptr;
    QPushButton *vpnWidgetButton = nullptr;
    QPushButton *serversWidgetButton = nullptr;
    QPushButton *accountWidgetButton = nullptr;
    QStackedWidget *stackedWidget = nullptr;
    QDialogButtonBox *buttonBox = nullptr;

    QWidget *general = nullptr;
    QWidget *utilities = nullptr;
    QWidget *network = nullptr;
    QWidget *firewall = nullptr;
    QWidget *vpn = nullptr;
    QWidget *serverSites = nullptr;
    QWidget *account = nullptr;

    // general
    QGroupBox *connectionBox = nullptr;
    QCheckBox *autostart = nullptr;
    QCheckBox *autoConnect = nullptr;
    QCheckBox *autoLogin = nullptr;
    QCheckBox *armKillswitch = nullptr;
    QWidget *tuntap_widget = nullptr;
    QCheckBox *CheckTunTapOnConnect = nullptr;
    QPushButton *reinstallTunTapDriver = nullptr;
    QCheckBox *stillActiveWarning = nullptr;
    QLabel *label_3 = nullptr;
    QPushButton *forgetCredentials = nullptr;
    QLabel *label_4 = nullptr;
    QPushButton *resetDefaultConfig = nullptr;
    QGroupBox *appearanceBox = nullptr;
    QCheckBox *enableTrayIcon = nullptr;
    QWidget *widget_trayIcon = nullptr;
    QLabel *trayThemeOption = nullptr;
    QComboBox *trayIconTheme = nullptr;
    QCheckBox *startMinimized = nullptr;
    QCheckBox *minimizeOnConnect = nullptr;
    QWidget *minimizeToTray_widget = nullptr;
    QCheckBox *minimizeToTray = nullptr;
    QCheckBox *closeToTray = nullptr;
    QCheckBox *displayNotifications = nullptr;
    QCheckBox *disconnectNotification = nullptr;
    QCheckBox *hideFromDock = nullptr;
    QCheckBox *dpiScaling = nullptr;
    QCheckBox *rememberWindowGeometry = nullptr;
    QCheckBox *accessibility = nullptr;
    QCheckBox *hideAdvertisements = nullptr;
    QLabel *qmlThemeOption = nullptr;
    QComboBox *themeOptionBox = nullptr;

    // utilities
    QGroupBox *groupBox_4 = nullptr;
    QCheckBox *doTerminateProcessesOnDisconnect = nullptr;
    QLineEdit *nameOfProcessToAdd = nullptr;
    QPushButton *addProcessToKillList = nullptr;
    QListWidget *processesToKillByNameList = nullptr;
    QPushButton *selectProcessName = nullptr;
    QPushButton *removeSelectedProcessFromKillList = nullptr;
    QPushButton *testKillAll = nullptr;
    QGroupBox *groupBox_5 = nullptr;
    QCheckBox *doExecuteExternalScripts = nullptr;
    QPushButton *clearScript = nullptr;
    QLabel *beforeConnectLabel = nullptr;
    QLineEdit *pathToBeforeConnectScript = nullptr;
    QPushButton *selectPathToBeforeConnectScript = nullptr;
    QLabel *afterConnectLabel = nullptr;
    QLineEdit *pathToAfterConnectScript = nullptr;
    QPushButton *selectPathToAfterConnectScript = nullptr;
    QLabel *afterDisconnectLabel = nullptr;
    QLineEdit *pathToAfterDisconnectScript = nullptr;
    QPushButton *selectPathToAfterDisconnectScript = nullptr;

    // network
    QGroupBox *generalGroupBox = nullptr;
    QCheckBox *preventWebRtcLeak = nullptr;
    QCheckBox *preventIPv6Leak = nullptr;
    QCheckBox *seamlessReconnect = nullptr;
    QCheckBox *blockInternetWhenNotConnected = nullptr;
    QGroupBox *dnsGroupBox = nullptr;
    QCheckBox *blockOutsideDns = nullptr;
    QCheckBox *refreshDNSCache = nullptr;
    QPushButton *refreshDNSCacheNow = nullptr;
    QPushButton *cleanDNSCache = nullptr;
    QCheckBox *lookupHostnameBeforeConnecting = nullptr;
    QLabel *dnsManagerLabel = nullptr;
    QComboBox *dnsManagerComboBox = nullptr;
    QRadioButton *useAdBlockDns = nullptr;
    QRadioButton *useCustomDns = nullptr;
    QLabel *onStartDnsLabel = nullptr;
    QComboBox *onStartDnsComboBox = nullptr;
    QLabel *beforeConnectDnsLabel = nullptr;
    QComboBox *beforeConnectDnsComboBox = nullptr;
    QLabel *afterConnectDnsLabel = nullptr;
    QPushButton *dnsListWidget = nullptr;
    QComboBox *afterConnectDnsComboBox = nullptr;
    QLabel *recoverDNSStackOnStartLabel = nullptr;
    QComboBox *recoverDNSStackOnStart = nullptr;
    QLabel *setSystemDNSLabel = nullptr;
    QPushButton *setSystemDNSButton = nullptr;

    // firewall
    QGroupBox *groupBox_7 = nullptr;
    QCheckBox *firewallBlocking = nullptr;
    QSpacerItem *lanBypassSpacer = nullptr;
    QCheckBox *lanBypass = nullptr;

    // vpn
    QGroupBox *openVpnGroupBox = nullptr;
    QLabel *tlsMinimumVersionLabel = nullptr;
    QComboBox *tlsMinimumVersionComboBox = nullptr;
    QLabel *mtuLabel = nullptr;
    QComboBox *mtuComboBox = nullptr;
    QLineEdit *mtuLineEdit = nullptr;
    QLabel *windowsDriverOption = nullptr;
    QComboBox *windowsDriverOptionComboBox = nullptr;
    QLabel *stunnelVersionLabel = nullptr;
    QComboBox *stunnelVersionComboBox = nullptr;
    QGroupBox *openvpnProxy_groupBox = nullptr;
    QRadioButton *proxySettingsDirect = nullptr;
    QRadioButton *proxySettingsStealth = nullptr;
    QWidget *proxySettingsStealthValues = nullptr;
    QLabel *stealthProxyServerLabel = nullptr;
    QComboBox *stealthProxyServer = nullptr;
    QRadioButton *proxySettingsCustom = nullptr;
    QWidget *proxySettingsCustomValues = nullptr;
    QLabel *proxyProtocolLabel = nullptr;
    QComboBox *proxyProtocol = nullptr;
    QLabel *proxyAddressLabel = nullptr;
    // A plain line edit, not the IPv4 editor: the proxy may be a host name
    // or an IPv6 address, which the VPN section checks.
    QLineEdit *proxyAddress = nullptr;
    QLabel *proxyPortLabel = nullptr;
    QLineEdit *proxyPort = nullptr;
    QLabel *proxyAddressCheck = nullptr;
    QGroupBox *wireGuardGroupBox = nullptr;
    QLabel *wireGuardMtuLabel = nullptr;
    QLineEdit *wireGuardMtuLineEdit = nullptr;

    // serverSites
    QGroupBox *groupBox = nullptr;
    QLabel *serverSitesDedicatedIpLabel = nullptr;
    QLabel *label = nullptr;
    QListWidget *serverSitesDedicatedIpList = nullptr;
    QPushButton *serverSitesDedicatedIpAdd = nullptr;
    QPushButton *serverSitesDedicatedIpModify = nullptr;
    QPushButton *serverSitesDedicatedIpRemove = nullptr;
    QCheckBox *wireguardPriKeyRefreshCheckbox = nullptr;
    QGroupBox *groupBox_6 = nullptr;
    QLabel *serverSitesPersonalRemoteVpnLink = nullptr;
    QListWidget *serverSitesPersonalRemoteVpnList = nullptr;
    QPushButton *serverSitesPersonalRemoteVpnAdd = nullptr;
    QPushButton *serverSitesPersonalRemoteVpnRemove = nullptr;

    // account
    QGroupBox *groupBox_2 = nullptr;
    QLabel *loginStatus = nullptr;
    QPushButton *loginLogoutButton = nullptr;
    QLabel *nextDueDateLabel = nullptr;
    QLabel *nextDueDateWarningLabel = nullptr;
    QLineEdit *nextDueDateEdit = nullptr;
    QGroupBox *groupBox_3 = nullptr;
    QCheckBox *logToFileWarningActive = nullptr;
    QLabel *logOptionLabel = nullptr;
    QComboBox *logOptionComboBox = nullptr;
    QLabel *showLogLabel = nullptr;
    QPushButton *showLogButton = nullptr;
    QLabel *logFolderPathLabel = nullptr;
    QLineEdit *logFolderPathLineEdit = nullptr;
    QLabel *logFolderSizeLabel = nullptr;
    QLabel *logFolderSizeBytes = nullptr;
    QPushButton *logFolderSizeRefreshButton = nullptr;
    QLabel *cleanLogFolderLabel = nullptr;
    QPushButton *cleanLogFolderButton = nullptr;

private:
    void setupFrame(QWidget *settingsWidget);
    void setupGeneralPage();
    void setupUtilitiesPage();
    void setupNetworkPage();
    void setupFirewallPage();
    void setupVpnPage();
    void setupServerSitesPage();
    void setupAccountPage();
};
