#include "dialogs/SettingsWidgetForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

template<class Widget> Widget *make(QWidget *parent, const char *name)
{
    auto *widget = new Widget(parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

template<class Layout> Layout *makeLayout(QWidget *owner, const char *name)
{
    auto *layout = new Layout(owner);
    layout->setObjectName(QLatin1String(name));
    return layout;
}

template<class Layout> Layout *makeLayout(const char *name)
{
    auto *layout = new Layout();
    layout->setObjectName(QLatin1String(name));
    return layout;
}

QSpacerItem *horizontalSpacer()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

QSpacerItem *verticalSpacer()
{
    return new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

QSpacerItem *indent()
{
    return new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
}

// A page of the stacked widget: a row of columns.
QWidget *makePage(
    QStackedWidget *stack, const char *name, const char *layoutName, QHBoxLayout **layout)
{
    auto *page = make<QWidget>(stack, name);
    *layout = makeLayout<QHBoxLayout>(page, layoutName);
    stack->addWidget(page);
    return page;
}

// A column of a page: its group boxes over a vertical spacer.
QVBoxLayout *makeColumn(QWidget *page, QHBoxLayout *pageLayout, const char *name)
{
    auto *column = make<QWidget>(page, name);
    auto *layout = new QVBoxLayout(column);
    pageLayout->addWidget(column);
    return layout;
}

// A row indented under the option it belongs to.
QHBoxLayout *indentedRow(QWidget *parent, QVBoxLayout *into, const char *name,
    const char *layoutName, QWidget **row, int depth = 1)
{
    *row = make<QWidget>(parent, name);
    auto *layout = makeLayout<QHBoxLayout>(*row, layoutName);
    layout->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < depth; ++i)
        layout->addItem(indent());
    into->addWidget(*row);
    return layout;
}

QPushButton *pageButton(QWidget *parent, QVBoxLayout *column, const char *name)
{
    auto *button = make<QPushButton>(parent, name);
    button->setFlat(true);
    button->setMinimumHeight(40);
    button->setCursor(Qt::PointingHandCursor);
    column->addWidget(button);
    return button;
}

} // namespace

void SettingsWidgetForm::setupUi(QWidget *settingsWidget)
{
    setupFrame(settingsWidget);
    setupGeneralPage();
    setupUtilitiesPage();
    setupNetworkPage();
    setupFirewallPage();
    setupVpnPage();
    setupServerSitesPage();
    setupAccountPage();
    retranslateUi(settingsWidget);
    stackedWidget->setCurrentIndex(3);
    QMetaObject::connectSlotsByName(settingsWidget);
}

void SettingsWidgetForm::setupFrame(QWidget *settingsWidget)
{
    if (settingsWidget->objectName().isEmpty())
        settingsWidget->setObjectName(QStringLiteral("SettingsWidget"));
    settingsWidget->resize(1334, 450);
    settingsWidget->setMinimumSize(400, 200);
    auto *top = makeLayout<QHBoxLayout>(settingsWidget, "horizontalLayout_19");
    top->setContentsMargins(0, 0, 0, 0);

    buttonsWidget = make<QWidget>(settingsWidget, "buttonsWidget");
    buttonsWidget->setMinimumWidth(100);
    auto *buttons = makeLayout<QVBoxLayout>(buttonsWidget, "verticalLayout_14");
    buttons->setSpacing(0);
    buttons->setContentsMargins(0, 0, 0, 0);
    generalWidgetButton = pageButton(buttonsWidget, buttons, "generalWidgetButton");
    utilitiesWidgetButton = pageButton(buttonsWidget, buttons, "utilitiesWidgetButton");
    networkWidgetButton = pageButton(buttonsWidget, buttons, "networkWidgetButton");
    firewallWidgetButton = pageButton(buttonsWidget, buttons, "firewallWidgetButton");
    vpnWidgetButton = pageButton(buttonsWidget, buttons, "vpnWidgetButton");
    serversWidgetButton = pageButton(buttonsWidget, buttons, "serversWidgetButton");
    accountWidgetButton = pageButton(buttonsWidget, buttons, "accountWidgetButton");
    buttons->addItem(verticalSpacer());
    top->addWidget(buttonsWidget);

    auto *content = make<QWidget>(settingsWidget, "widget_12");
    auto *contentLayout = makeLayout<QVBoxLayout>(content, "verticalLayout_12");
    stackedWidget = make<QStackedWidget>(content, "stackedWidget");
    stackedWidget->setEnabled(true);
    contentLayout->addWidget(stackedWidget);
    buttonBox = make<QDialogButtonBox>(content, "buttonBox");
    buttonBox->setOrientation(Qt::Horizontal);
    buttonBox->setStandardButtons(
        QDialogButtonBox::Save | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults);
    contentLayout->addWidget(buttonBox);
    top->addWidget(content);
}

void SettingsWidgetForm::setupGeneralPage()
{
    QHBoxLayout *pageLayout = nullptr;
    general = makePage(stackedWidget, "general", "horizontalLayout_12", &pageLayout);

    QVBoxLayout *left = makeColumn(general, pageLayout, "widget");
    connectionBox = make<QGroupBox>(general, "connectionBox");
    auto *connection = makeLayout<QVBoxLayout>(connectionBox, "verticalLayout_10");
    autostart = make<QCheckBox>(connectionBox, "autostart");
    connection->addWidget(autostart);
    autoConnect = make<QCheckBox>(connectionBox, "autoConnect");
    connection->addWidget(autoConnect);
    autoLogin = make<QCheckBox>(connectionBox, "autoLogin");
    connection->addWidget(autoLogin);
    armKillswitch = make<QCheckBox>(connectionBox, "armKillswitch");
    connection->addWidget(armKillswitch);
    tuntap_widget = make<QWidget>(connectionBox, "tuntap_widget");
    auto *tuntap = makeLayout<QHBoxLayout>(tuntap_widget, "horizontalLayout_2");
    tuntap->setContentsMargins(0, 0, 0, 0);
    CheckTunTapOnConnect = make<QCheckBox>(tuntap_widget, "CheckTunTapOnConnect");
    tuntap->addWidget(CheckTunTapOnConnect);
    tuntap->addItem(horizontalSpacer());
    reinstallTunTapDriver = make<QPushButton>(tuntap_widget, "reinstallTunTapDriver");
    tuntap->addWidget(reinstallTunTapDriver);
    connection->addWidget(tuntap_widget);
    stillActiveWarning = make<QCheckBox>(connectionBox, "stillActiveWarning");
    connection->addWidget(stillActiveWarning);
    auto *forget = makeLayout<QHBoxLayout>("horizontalLayout_5");
    label_3 = make<QLabel>(connectionBox, "label_3");
    forget->addWidget(label_3);
    forget->addItem(horizontalSpacer());
    forgetCredentials = make<QPushButton>(connectionBox, "forgetCredentials");
    forget->addWidget(forgetCredentials);
    connection->addLayout(forget);
    auto *refresh = makeLayout<QHBoxLayout>("horizontalLayout");
    label_4 = make<QLabel>(connectionBox, "label_4");
    refresh->addWidget(label_4);
    refresh->addItem(horizontalSpacer());
    resetDefaultConfig = make<QPushButton>(connectionBox, "resetDefaultConfig");
    refresh->addWidget(resetDefaultConfig);
    connection->addLayout(refresh);
    left->addWidget(connectionBox);
    left->addItem(verticalSpacer());

    QVBoxLayout *right = makeColumn(general, pageLayout, "widget_2");
    appearanceBox = make<QGroupBox>(general, "appearanceBox");
    auto *appearance = makeLayout<QVBoxLayout>(appearanceBox, "verticalLayout_9");
    enableTrayIcon = make<QCheckBox>(appearanceBox, "enableTrayIcon");
    appearance->addWidget(enableTrayIcon);
    QHBoxLayout *row = indentedRow(
        appearanceBox, appearance, "widget_trayIcon", "horizontalLayout_icon", &widget_trayIcon);
    trayThemeOption = make<QLabel>(widget_trayIcon, "trayThemeOption");
    row->addWidget(trayThemeOption);
    trayIconTheme = make<QComboBox>(widget_trayIcon, "trayIconTheme");
    row->addWidget(trayIconTheme);
    QWidget *rowWidget = nullptr;
    row = indentedRow(appearanceBox, appearance, "widget_5", "horizontalLayout_3", &rowWidget);
    startMinimized = make<QCheckBox>(rowWidget, "startMinimized");
    row->addWidget(startMinimized);
    row = indentedRow(appearanceBox, appearance, "minimizeToTrayOnConnect_widget",
        "horizontalLayout_13", &rowWidget);
    minimizeOnConnect = make<QCheckBox>(rowWidget, "minimizeOnConnect");
    row->addWidget(minimizeOnConnect);
    row = indentedRow(appearanceBox, appearance, "minimizeToTray_widget", "horizontalLayout_14",
        &minimizeToTray_widget);
    minimizeToTray = make<QCheckBox>(minimizeToTray_widget, "minimizeToTray");
    row->addWidget(minimizeToTray);
    row = indentedRow(appearanceBox, appearance, "widget_8", "horizontalLayout_15", &rowWidget);
    closeToTray = make<QCheckBox>(rowWidget, "closeToTray");
    row->addWidget(closeToTray);
    row = indentedRow(appearanceBox, appearance, "widget_9", "horizontalLayout_16", &rowWidget);
    displayNotifications = make<QCheckBox>(rowWidget, "displayNotifications");
    row->addWidget(displayNotifications);
    row = indentedRow(appearanceBox, appearance, "widget_disconnectNotification",
        "horizontalLayout_disconnectNotification", &rowWidget, 2);
    disconnectNotification = make<QCheckBox>(rowWidget, "disconnectNotification");
    row->addWidget(disconnectNotification);
    hideFromDock = make<QCheckBox>(appearanceBox, "hideFromDock");
    appearance->addWidget(hideFromDock);
    dpiScaling = make<QCheckBox>(appearanceBox, "dpiScaling");
    appearance->addWidget(dpiScaling);
    rememberWindowGeometry = make<QCheckBox>(appearanceBox, "rememberWindowGeometry");
    appearance->addWidget(rememberWindowGeometry);
    accessibility = make<QCheckBox>(appearanceBox, "accessibility");
    appearance->addWidget(accessibility);
    hideAdvertisements = make<QCheckBox>(appearanceBox, "hideAdvertisements");
    appearance->addWidget(hideAdvertisements);
    auto *theme = makeLayout<QHBoxLayout>("horizontalLayout_qml");
    theme->addItem(horizontalSpacer());
    qmlThemeOption = make<QLabel>(appearanceBox, "qmlThemeOption");
    theme->addWidget(qmlThemeOption);
    themeOptionBox = make<QComboBox>(appearanceBox, "themeOptionBox");
    theme->addWidget(themeOptionBox);
    appearance->addLayout(theme);
    right->addWidget(appearanceBox);
    right->addItem(verticalSpacer());
}

void SettingsWidgetForm::setupUtilitiesPage()
{
    QHBoxLayout *pageLayout = nullptr;
    utilities = makePage(stackedWidget, "utilities", "horizontalLayout_17", &pageLayout);

    QVBoxLayout *left = makeColumn(utilities, pageLayout, "widget_3");
    groupBox_4 = make<QGroupBox>(utilities, "groupBox_4");
    auto *kill = makeLayout<QGridLayout>(groupBox_4, "gridLayout_10");
    doTerminateProcessesOnDisconnect
        = make<QCheckBox>(groupBox_4, "doTerminateProcessesOnDisconnect");
    kill->addWidget(doTerminateProcessesOnDisconnect, 0, 0);
    nameOfProcessToAdd = make<QLineEdit>(groupBox_4, "nameOfProcessToAdd");
    kill->addWidget(nameOfProcessToAdd, 1, 0);
    addProcessToKillList = make<QPushButton>(groupBox_4, "addProcessToKillList");
    addProcessToKillList->setEnabled(false);
    kill->addWidget(addProcessToKillList, 1, 1);
    processesToKillByNameList = make<QListWidget>(groupBox_4, "processesToKillByNameList");
    processesToKillByNameList->setSelectionMode(QAbstractItemView::MultiSelection);
    processesToKillByNameList->setSortingEnabled(true);
    kill->addWidget(processesToKillByNameList, 3, 0, 4, 1);
    selectProcessName = make<QPushButton>(groupBox_4, "selectProcessName");
    kill->addWidget(selectProcessName, 3, 1);
    removeSelectedProcessFromKillList
        = make<QPushButton>(groupBox_4, "removeSelectedProcessFromKillList");
    removeSelectedProcessFromKillList->setEnabled(false);
    kill->addWidget(removeSelectedProcessFromKillList, 4, 1);
    kill->addItem(new QSpacerItem(20, 58, QSizePolicy::Minimum, QSizePolicy::Expanding), 5, 1);
    testKillAll = make<QPushButton>(groupBox_4, "testKillAll");
    testKillAll->setEnabled(false);
    kill->addWidget(testKillAll, 6, 1);
    left->addWidget(groupBox_4);
    left->addItem(verticalSpacer());

    QVBoxLayout *right = makeColumn(utilities, pageLayout, "widget_4");
    groupBox_5 = make<QGroupBox>(utilities, "groupBox_5");
    auto *scripts = makeLayout<QGridLayout>(groupBox_5, "gridLayout_2");
    doExecuteExternalScripts = make<QCheckBox>(groupBox_5, "doExecuteExternalScripts");
    scripts->addWidget(doExecuteExternalScripts, 1, 0);
    clearScript = make<QPushButton>(groupBox_5, "clearScript");
    scripts->addWidget(clearScript, 1, 3);
    const auto scriptRow = [&](int row, QLabel *&label, const char *labelName, QLineEdit *&path,
                               const char *pathName, QPushButton *&select, const char *selectName) {
        label = make<QLabel>(groupBox_5, labelName);
        label->setTextFormat(Qt::PlainText);
        scripts->addWidget(label, row, 0);
        path = make<QLineEdit>(groupBox_5, pathName);
        scripts->addWidget(path, row, 2);
        select = make<QPushButton>(groupBox_5, selectName);
        scripts->addWidget(select, row, 3);
    };
    scriptRow(4, beforeConnectLabel, "beforeConnectLabel", pathToBeforeConnectScript,
        "pathToBeforeConnectScript", selectPathToBeforeConnectScript,
        "selectPathToBeforeConnectScript");
    scriptRow(5, afterConnectLabel, "afterConnectLabel", pathToAfterConnectScript,
        "pathToAfterConnectScript", selectPathToAfterConnectScript,
        "selectPathToAfterConnectScript");
    scriptRow(6, afterDisconnectLabel, "afterDisconnectLabel", pathToAfterDisconnectScript,
        "pathToAfterDisconnectScript", selectPathToAfterDisconnectScript,
        "selectPathToAfterDisconnectScript");
    right->addWidget(groupBox_5);
    right->addItem(verticalSpacer());
}

void SettingsWidgetForm::setupNetworkPage()
{
    QHBoxLayout *pageLayout = nullptr;
    network = makePage(stackedWidget, "network", "horizontalLayout_18", &pageLayout);

    QVBoxLayout *left = makeColumn(network, pageLayout, "widget_6");
    generalGroupBox = make<QGroupBox>(network, "generalGroupBox");
    auto *leaks = makeLayout<QGridLayout>(generalGroupBox, "gridLayout_7");
    preventWebRtcLeak = make<QCheckBox>(generalGroupBox, "preventWebRtcLeak");
    leaks->addWidget(preventWebRtcLeak, 1, 0, 1, 2);
    preventIPv6Leak = make<QCheckBox>(generalGroupBox, "preventIPv6Leak");
    leaks->addWidget(preventIPv6Leak, 2, 0, 1, 2);
    auto *seamless = makeLayout<QGridLayout>("seamlessLayout");
    seamlessReconnect = make<QCheckBox>(generalGroupBox, "seamlessReconnect");
    seamless->addWidget(seamlessReconnect, 0, 0, 1, 2);
    seamless->addItem(indent(), 1, 0);
    blockInternetWhenNotConnected
        = make<QCheckBox>(generalGroupBox, "blockInternetWhenNotConnected");
    seamless->addWidget(blockInternetWhenNotConnected, 1, 1);
    seamless->addItem(horizontalSpacer(), 1, 2);
    leaks->addLayout(seamless, 3, 0, 1, 2);
    left->addWidget(generalGroupBox);
    left->addItem(verticalSpacer());

    QVBoxLayout *right = makeColumn(network, pageLayout, "widget_10");
    dnsGroupBox = make<QGroupBox>(network, "dnsGroupBox");
    auto *dns = makeLayout<QGridLayout>(dnsGroupBox, "gridLayout_6");
    const auto wide = [&](QWidget *widget, int row) { dns->addWidget(widget, row, 2, 1, 3); };
    blockOutsideDns = make<QCheckBox>(dnsGroupBox, "blockOutsideDns");
    dns->addWidget(blockOutsideDns, 0, 0);
    refreshDNSCache = make<QCheckBox>(dnsGroupBox, "refreshDNSCache");
    dns->addWidget(refreshDNSCache, 3, 0);
    dns->addItem(horizontalSpacer(), 3, 2);
    refreshDNSCacheNow = make<QPushButton>(dnsGroupBox, "refreshDNSCacheNow");
    refreshDNSCacheNow->setCheckable(false);
    dns->addWidget(refreshDNSCacheNow, 3, 3);
    cleanDNSCache = make<QPushButton>(dnsGroupBox, "cleanDNSCache");
    dns->addWidget(cleanDNSCache, 3, 4);
    lookupHostnameBeforeConnecting = make<QCheckBox>(dnsGroupBox, "lookupHostnameBeforeConnecting");
    dns->addWidget(lookupHostnameBeforeConnecting, 4, 0);
    dnsManagerLabel = make<QLabel>(dnsGroupBox, "dnsManagerLabel");
    dns->addWidget(dnsManagerLabel, 5, 0);
    dnsManagerComboBox = make<QComboBox>(dnsGroupBox, "dnsManagerComboBox");
    wide(dnsManagerComboBox, 5);
    useAdBlockDns = make<QRadioButton>(dnsGroupBox, "useAdBlockDns");
    dns->addWidget(useAdBlockDns, 6, 0);
    useCustomDns = make<QRadioButton>(dnsGroupBox, "useCustomDns");
    dns->addWidget(useCustomDns, 7, 0);
    onStartDnsLabel = make<QLabel>(dnsGroupBox, "onStartDnsLabel");
    dns->addWidget(onStartDnsLabel, 8, 0);
    onStartDnsComboBox = make<QComboBox>(dnsGroupBox, "onStartDnsComboBox");
    wide(onStartDnsComboBox, 8);
    beforeConnectDnsLabel = make<QLabel>(dnsGroupBox, "beforeConnectDnsLabel");
    dns->addWidget(beforeConnectDnsLabel, 9, 0);
    beforeConnectDnsComboBox = make<QComboBox>(dnsGroupBox, "beforeConnectDnsComboBox");
    wide(beforeConnectDnsComboBox, 9);
    afterConnectDnsLabel = make<QLabel>(dnsGroupBox, "afterConnectDnsLabel");
    dns->addWidget(afterConnectDnsLabel, 10, 0);
    // The list's Edit button shares the combo's cell: a column of its own
    // would leave the captions too little room at the default width.
    auto *edit = new QHBoxLayout();
    dnsListWidget = make<QPushButton>(dnsGroupBox, "dnsListWidget");
    edit->addWidget(dnsListWidget);
    afterConnectDnsComboBox = make<QComboBox>(dnsGroupBox, "afterConnectDnsComboBox");
    edit->addWidget(afterConnectDnsComboBox, 1);
    dns->addLayout(edit, 10, 2, 1, 3);
    recoverDNSStackOnStartLabel = make<QLabel>(dnsGroupBox, "recoverDNSStackOnStartLabel");
    dns->addWidget(recoverDNSStackOnStartLabel, 11, 0);
    recoverDNSStackOnStart = make<QComboBox>(dnsGroupBox, "recoverDNSStackOnStart");
    wide(recoverDNSStackOnStart, 11);
    setSystemDNSLabel = make<QLabel>(dnsGroupBox, "setSystemDNSLabel");
    dns->addWidget(setSystemDNSLabel, 13, 0);
    setSystemDNSButton = make<QPushButton>(dnsGroupBox, "setSystemDNSButton");
    wide(setSystemDNSButton, 13);
    right->addWidget(dnsGroupBox);
    right->addItem(verticalSpacer());
}

void SettingsWidgetForm::setupFirewallPage()
{
    QHBoxLayout *pageLayout = nullptr;
    firewall = makePage(stackedWidget, "firewall", "horizontalLayout_20", &pageLayout);

    QVBoxLayout *left = makeColumn(firewall, pageLayout, "widget_18");
    groupBox_7 = make<QGroupBox>(firewall, "groupBox_7");
    auto *outer = makeLayout<QGridLayout>(groupBox_7, "gridLayout_13");
    auto *grid = makeLayout<QGridLayout>("gridLayout_12");
    firewallBlocking = make<QCheckBox>(groupBox_7, "firewallBlocking");
    grid->addWidget(firewallBlocking, 0, 0, 1, 2);
    lanBypassSpacer = indent();
    grid->addItem(lanBypassSpacer, 1, 0);
    lanBypass = make<QCheckBox>(groupBox_7, "lanBypass");
    grid->addWidget(lanBypass, 1, 1);
    outer->addLayout(grid, 0, 1);
    left->addWidget(groupBox_7);
    left->addItem(verticalSpacer());

    QVBoxLayout *right = makeColumn(firewall, pageLayout, "widget_19");
    right->addItem(verticalSpacer());
}

void SettingsWidgetForm::setupVpnPage()
{
    QHBoxLayout *pageLayout = nullptr;
    vpn = makePage(stackedWidget, "vpn", "horizontalLayout_22", &pageLayout);
    pageLayout->setContentsMargins(0, 0, 0, 0);

    QVBoxLayout *left = makeColumn(vpn, pageLayout, "widget_7");
    openVpnGroupBox = make<QGroupBox>(vpn, "openVpnGroupBox");
    auto *openVpn = makeLayout<QGridLayout>(openVpnGroupBox, "gridLayout_8");
    tlsMinimumVersionLabel = make<QLabel>(openVpnGroupBox, "tlsMinimumVersionLabel");
    openVpn->addWidget(tlsMinimumVersionLabel, 0, 0);
    tlsMinimumVersionComboBox = make<QComboBox>(openVpnGroupBox, "tlsMinimumVersionComboBox");
    tlsMinimumVersionComboBox->addItems({ QString(), QString(), QString() });
    openVpn->addWidget(tlsMinimumVersionComboBox, 0, 2, 1, 2);
    mtuLabel = make<QLabel>(openVpnGroupBox, "mtuLabel");
    openVpn->addWidget(mtuLabel, 1, 0);
    openVpn->addItem(horizontalSpacer(), 1, 1);
    mtuComboBox = make<QComboBox>(openVpnGroupBox, "mtuComboBox");
    openVpn->addWidget(mtuComboBox, 1, 2);
    mtuLineEdit = make<QLineEdit>(openVpnGroupBox, "mtuLineEdit");
    openVpn->addWidget(mtuLineEdit, 1, 3);
    windowsDriverOption = make<QLabel>(openVpnGroupBox, "windowsDriverOption");
    openVpn->addWidget(windowsDriverOption, 2, 0);
    windowsDriverOptionComboBox = make<QComboBox>(openVpnGroupBox, "windowsDriverOptionComboBox");
    windowsDriverOptionComboBox->addItems({ QString(), QString() });
    openVpn->addWidget(windowsDriverOptionComboBox, 2, 2, 1, 2);
    stunnelVersionLabel = make<QLabel>(openVpnGroupBox, "stunnelVersionLabel");
    openVpn->addWidget(stunnelVersionLabel, 3, 0);
    stunnelVersionComboBox = make<QComboBox>(openVpnGroupBox, "stunnelVersionComboBox");
    openVpn->addWidget(stunnelVersionComboBox, 3, 2, 1, 2);
    left->addWidget(openVpnGroupBox);

    openvpnProxy_groupBox = make<QGroupBox>(vpn, "openvpnProxy_groupBox");
    auto *proxy = makeLayout<QGridLayout>(openvpnProxy_groupBox, "gridLayout_9");
    proxySettingsDirect = make<QRadioButton>(openvpnProxy_groupBox, "proxySettingsDirect");
    proxySettingsDirect->setChecked(true);
    proxy->addWidget(proxySettingsDirect, 0, 0);
    proxySettingsStealth = make<QRadioButton>(openvpnProxy_groupBox, "proxySettingsStealth");
    proxy->addWidget(proxySettingsStealth, 1, 0);
    proxySettingsStealthValues = make<QWidget>(openvpnProxy_groupBox, "proxySettingsStealthValues");
    proxySettingsStealthValues->setEnabled(false);
    auto *stealth = makeLayout<QGridLayout>(proxySettingsStealthValues, "gridLayout_11");
    stealth->setContentsMargins(50, 0, 20, 0);
    stealth->setColumnStretch(1, 5);
    stealth->setColumnMinimumWidth(0, 60);
    stealthProxyServerLabel = make<QLabel>(proxySettingsStealthValues, "stealthProxyServerLabel");
    stealthProxyServerLabel->setTextFormat(Qt::PlainText);
    stealth->addWidget(stealthProxyServerLabel, 0, 0);
    stealthProxyServer = make<QComboBox>(proxySettingsStealthValues, "stealthProxyServer");
    stealth->addWidget(stealthProxyServer, 0, 1);
    proxy->addWidget(proxySettingsStealthValues, 2, 0);
    proxySettingsCustom = make<QRadioButton>(openvpnProxy_groupBox, "proxySettingsCustom");
    proxy->addWidget(proxySettingsCustom, 3, 0);
    proxySettingsCustomValues = make<QWidget>(openvpnProxy_groupBox, "proxySettingsCustomValues");
    proxySettingsCustomValues->setEnabled(false);
    auto *custom = makeLayout<QGridLayout>(proxySettingsCustomValues, "gridLayout_3");
    custom->setContentsMargins(50, 0, 20, 0);
    proxyProtocolLabel = make<QLabel>(proxySettingsCustomValues, "proxyProtocolLabel");
    proxyProtocolLabel->setTextFormat(Qt::PlainText);
    custom->addWidget(proxyProtocolLabel, 1, 0);
    proxyProtocol = make<QComboBox>(proxySettingsCustomValues, "proxyProtocol");
    proxyProtocol->addItems({ QString(), QString() });
    custom->addWidget(proxyProtocol, 1, 1);
    proxyAddressLabel = make<QLabel>(proxySettingsCustomValues, "proxyAddressLabel");
    proxyAddressLabel->setTextFormat(Qt::PlainText);
    proxyAddressLabel->setTextInteractionFlags(
        Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    custom->addWidget(proxyAddressLabel, 2, 0);
    proxyAddress = make<QLineEdit>(proxySettingsCustomValues, "proxyAddress");
    custom->addWidget(proxyAddress, 2, 1);
    proxyPortLabel = make<QLabel>(proxySettingsCustomValues, "proxyPortLabel");
    proxyPortLabel->setTextFormat(Qt::PlainText);
    custom->addWidget(proxyPortLabel, 2, 2);
    proxyPort = make<QLineEdit>(proxySettingsCustomValues, "proxyPort");
    proxyPort->setMaxLength(5);
    custom->addWidget(proxyPort, 2, 3);
    proxyAddressCheck = make<QLabel>(proxySettingsCustomValues, "proxyAddressCheck");
    custom->addWidget(proxyAddressCheck, 3, 0, 1, 4);
    proxy->addWidget(proxySettingsCustomValues, 4, 0);
    left->addWidget(openvpnProxy_groupBox);
    left->addItem(verticalSpacer());

    QVBoxLayout *right = makeColumn(vpn, pageLayout, "widget_11");
    wireGuardGroupBox = make<QGroupBox>(vpn, "wireGuardGroupBox");
    auto *wireGuard = makeLayout<QGridLayout>(wireGuardGroupBox, "gridLayout_8_wire");
    wireGuardMtuLabel = make<QLabel>(wireGuardGroupBox, "wireGuardMtuLabel");
    wireGuard->addWidget(wireGuardMtuLabel, 0, 0);
    wireGuard->addItem(horizontalSpacer(), 0, 1);
    wireGuardMtuLineEdit = make<QLineEdit>(wireGuardGroupBox, "wireGuardMtuLineEdit");
    wireGuardMtuLineEdit->setMinimumWidth(30);
    wireGuardMtuLineEdit->setMaxLength(5);
    wireGuard->addWidget(wireGuardMtuLineEdit, 0, 2);
    right->addWidget(wireGuardGroupBox);
    right->addItem(verticalSpacer());
}

void SettingsWidgetForm::setupServerSitesPage()
{
    QHBoxLayout *pageLayout = nullptr;
    serverSites = makePage(stackedWidget, "serverSites", "horizontalLayout_24", &pageLayout);

    QVBoxLayout *left = makeColumn(serverSites, pageLayout, "widget_13");
    groupBox = make<QGroupBox>(serverSites, "groupBox");
    auto *dedicated = makeLayout<QGridLayout>(groupBox, "gridLayout_5");
    dedicated->setRowStretch(0, 1);
    dedicated->setColumnStretch(0, 2);
    serverSitesDedicatedIpLabel = make<QLabel>(groupBox, "serverSitesDedicatedIpLabel");
    serverSitesDedicatedIpLabel->setTextFormat(Qt::PlainText);
    serverSitesDedicatedIpLabel->setWordWrap(true);
    dedicated->addWidget(serverSitesDedicatedIpLabel, 0, 0, 1, 3);
    label = make<QLabel>(groupBox, "label");
    dedicated->addWidget(label, 1, 0);
    serverSitesDedicatedIpList = make<QListWidget>(groupBox, "serverSitesDedicatedIpList");
    serverSitesDedicatedIpList->setSelectionMode(QAbstractItemView::MultiSelection);
    dedicated->addWidget(serverSitesDedicatedIpList, 2, 0, 1, 2);
    auto *dedicatedButtons = makeLayout<QVBoxLayout>("verticalLayout_16");
    serverSitesDedicatedIpAdd = make<QPushButton>(groupBox, "serverSitesDedicatedIpAdd");
    dedicatedButtons->addWidget(serverSitesDedicatedIpAdd);
    serverSitesDedicatedIpModify = make<QPushButton>(groupBox, "serverSitesDedicatedIpModify");
    serverSitesDedicatedIpModify->setEnabled(false);
    dedicatedButtons->addWidget(serverSitesDedicatedIpModify);
    serverSitesDedicatedIpRemove = make<QPushButton>(groupBox, "serverSitesDedicatedIpRemove");
    serverSitesDedicatedIpRemove->setEnabled(false);
    dedicatedButtons->addWidget(serverSitesDedicatedIpRemove);
    dedicatedButtons->addItem(verticalSpacer());
    dedicated->addLayout(dedicatedButtons, 2, 2);
    wireguardPriKeyRefreshCheckbox = make<QCheckBox>(groupBox, "wireguardPriKeyRefreshCheckbox");
    dedicated->addWidget(wireguardPriKeyRefreshCheckbox, 3, 0);
    left->addWidget(groupBox);
    left->addItem(verticalSpacer());

    auto *gap = make<QWidget>(serverSites, "widget_15");
    pageLayout->addWidget(gap);

    QVBoxLayout *right = makeColumn(serverSites, pageLayout, "widget_14");
    groupBox_6 = make<QGroupBox>(serverSites, "groupBox_6");
    auto *personal = makeLayout<QGridLayout>(groupBox_6, "gridLayout");
    serverSitesPersonalRemoteVpnLink = make<QLabel>(groupBox_6, "serverSitesPersonalRemoteVpnLink");
    serverSitesPersonalRemoteVpnLink->setOpenExternalLinks(true);
    serverSitesPersonalRemoteVpnLink->setTextInteractionFlags(
        Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    personal->addWidget(serverSitesPersonalRemoteVpnLink, 0, 0, 1, 3);
    serverSitesPersonalRemoteVpnList
        = make<QListWidget>(groupBox_6, "serverSitesPersonalRemoteVpnList");
    serverSitesPersonalRemoteVpnList->setSelectionMode(QAbstractItemView::MultiSelection);
    personal->addWidget(serverSitesPersonalRemoteVpnList, 1, 0);
    auto *personalButtons = makeLayout<QVBoxLayout>("verticalLayout_13");
    serverSitesPersonalRemoteVpnAdd
        = make<QPushButton>(groupBox_6, "serverSitesPersonalRemoteVpnAdd");
    personalButtons->addWidget(serverSitesPersonalRemoteVpnAdd);
    serverSitesPersonalRemoteVpnRemove
        = make<QPushButton>(groupBox_6, "serverSitesPersonalRemoteVpnRemove");
    serverSitesPersonalRemoteVpnRemove->setEnabled(false);
    personalButtons->addWidget(serverSitesPersonalRemoteVpnRemove);
    personalButtons->addItem(verticalSpacer());
    personal->addLayout(personalButtons, 1, 2);
    right->addWidget(groupBox_6);
    right->addItem(verticalSpacer());
}

void SettingsWidgetForm::setupAccountPage()
{
    QHBoxLayout *pageLayout = nullptr;
    account = makePage(stackedWidget, "account", "horizontalLayout_25", &pageLayout);

    QVBoxLayout *left = makeColumn(account, pageLayout, "widget_16");
    groupBox_2 = make<QGroupBox>(account, "groupBox_2");
    auto *status = makeLayout<QGridLayout>(groupBox_2, "gridLayout_4");
    auto *login = makeLayout<QHBoxLayout>("horizontalLayout_4");
    loginStatus = make<QLabel>(groupBox_2, "loginStatus");
    login->addWidget(loginStatus);
    loginLogoutButton = make<QPushButton>(groupBox_2, "loginLogoutButton");
    login->addWidget(loginLogoutButton);
    status->addLayout(login, 0, 0);
    auto *due = makeLayout<QHBoxLayout>("horizontalLayout_11");
    nextDueDateLabel = make<QLabel>(groupBox_2, "nextDueDateLabel");
    due->addWidget(nextDueDateLabel);
    nextDueDateWarningLabel = make<QLabel>(groupBox_2, "nextDueDateWarningLabel");
    due->addWidget(nextDueDateWarningLabel);
    nextDueDateEdit = make<QLineEdit>(groupBox_2, "nextDueDateEdit");
    nextDueDateEdit->setAlignment(Qt::AlignCenter);
    due->addWidget(nextDueDateEdit);
    status->addLayout(due, 1, 0);
    left->addWidget(groupBox_2);
    left->addItem(verticalSpacer());

    QVBoxLayout *right = makeColumn(account, pageLayout, "widget_17");
    groupBox_3 = make<QGroupBox>(account, "groupBox_3");
    auto *debug = makeLayout<QVBoxLayout>(groupBox_3, "verticalLayout");
    logToFileWarningActive = make<QCheckBox>(groupBox_3, "logToFileWarningActive");
    debug->addWidget(logToFileWarningActive);
    const auto row = [&](const char *name, std::initializer_list<QWidget *> widgets) {
        auto *layout = makeLayout<QHBoxLayout>(name);
        for (QWidget *widget : widgets)
            layout->addWidget(widget);
        debug->addLayout(layout);
    };
    logOptionLabel = make<QLabel>(groupBox_3, "logOptionLabel");
    logOptionComboBox = make<QComboBox>(groupBox_3, "logOptionComboBox");
    row("horizontalLayout_6", { logOptionLabel, logOptionComboBox });
    showLogLabel = make<QLabel>(groupBox_3, "showLogLabel");
    showLogButton = make<QPushButton>(groupBox_3, "showLogButton");
    row("horizontalLayout_10", { showLogLabel, showLogButton });
    logFolderPathLabel = make<QLabel>(groupBox_3, "logFolderPathLabel");
    logFolderPathLineEdit = make<QLineEdit>(groupBox_3, "logFolderPathLineEdit");
    row("horizontalLayout_7", { logFolderPathLabel, logFolderPathLineEdit });
    logFolderSizeLabel = make<QLabel>(groupBox_3, "logFolderSizeLabel");
    logFolderSizeBytes = make<QLabel>(groupBox_3, "logFolderSizeBytes");
    logFolderSizeRefreshButton = make<QPushButton>(groupBox_3, "logFolderSizeRefreshButton");
    row("horizontalLayout_8",
        { logFolderSizeLabel, logFolderSizeBytes, logFolderSizeRefreshButton });
    cleanLogFolderLabel = make<QLabel>(groupBox_3, "cleanLogFolderLabel");
    cleanLogFolderButton = make<QPushButton>(groupBox_3, "cleanLogFolderButton");
    row("horizontalLayout_9", { cleanLogFolderLabel, cleanLogFolderButton });
    right->addWidget(groupBox_3);
    right->addItem(verticalSpacer());
}

void SettingsWidgetForm::retranslateUi(QWidget *settingsWidget)
{
    const auto tr
        = [](const char *text) { return QCoreApplication::translate("SettingsWidget", text); };
    settingsWidget->setWindowTitle(tr("Form"));
    generalWidgetButton->setText(tr("General"));
    utilitiesWidgetButton->setText(tr("Utilities"));
    networkWidgetButton->setText(tr("Network"));
    firewallWidgetButton->setText(tr("Firewall"));
    vpnWidgetButton->setText(tr("VPN"));
    serversWidgetButton->setText(tr("Servers"));
    accountWidgetButton->setText(tr("Account"));

    connectionBox->setTitle(tr("Connection"));
    autostart->setText(tr("Auto start on boot"));
    autoConnect->setText(tr("Auto connect at launch"));
    autoLogin->setText(tr("Auto login on connect"));
    armKillswitch->setText(tr("Arm killswitches after first successful connection"));
    CheckTunTapOnConnect->setText(tr("Check TUN/TAP/WINTUN adapters on connect"));
    reinstallTunTapDriver->setText(tr("Reinstall TUN/TAP/WINTUN adapter"));
    stillActiveWarning->setText(tr("Ask confirmation when exiting while VPN is running"));
    label_3->setText(tr("Forget credentials"));
    forgetCredentials->setText(tr("Forget"));
    label_4->setText(tr("Refresh server list"));
    resetDefaultConfig->setText(tr("Refresh"));
    appearanceBox->setTitle(tr("Appearance"));
    enableTrayIcon->setText(tr("Show a system tray icon"));
    trayThemeOption->setText(tr("Select Tray Icon Theme (requires application restart)"));
    startMinimized->setText(tr("Hide window to system tray on app startup"));
    minimizeOnConnect->setText(tr("Hide window to system tray when connected"));
    minimizeToTray->setText(tr("Hide window to system tray when minimized"));
    closeToTray->setText(tr("Hide window to system tray instead of app exit"));
    displayNotifications->setText(tr("Display notifications"));
    disconnectNotification->setText(tr("Show Disconnected Warning"));
    hideFromDock->setText(tr("Hide icon from Dock (requires application restart)"));
    dpiScaling->setText(tr("High DPI scaling factor (requires application restart)"));
    rememberWindowGeometry->setText(
        tr("Remember window geometry (it could not work on some platforms)"));
    accessibility->setText(tr("Enable Accessibility"));
    hideAdvertisements->setText(tr("Do not show advertisements"));
    qmlThemeOption->setText(tr("Select Theme"));

    groupBox_4->setTitle(tr("App Kill"));
    doTerminateProcessesOnDisconnect->setText(
        tr("Terminate these applications when VPN disconnects"));
    nameOfProcessToAdd->setPlaceholderText(tr("Type name of process here or click select"));
    addProcessToKillList->setText(tr("Add"));
    selectProcessName->setText(tr("Select..."));
    removeSelectedProcessFromKillList->setText(tr("Remove"));
    testKillAll->setText(tr("Test"));
    groupBox_5->setTitle(tr("Scripts"));
    doExecuteExternalScripts->setText(tr("Execute scripts"));
    clearScript->setText(tr("Clear all"));
    beforeConnectLabel->setText(tr("Before Connect"));
    selectPathToBeforeConnectScript->setText(tr("Select ..."));
    afterConnectLabel->setText(tr("After Connect"));
    selectPathToAfterConnectScript->setText(tr("Select ..."));
    afterDisconnectLabel->setText(tr("After Disconnect"));
    selectPathToAfterDisconnectScript->setText(tr("Select ..."));

    generalGroupBox->setTitle(tr("General"));
    preventWebRtcLeak->setText(tr(
        "Disable interface default route (Turning this option off may cause leaks in some cases)"));
    preventIPv6Leak->setText(tr("Prevent IPv6 leak"));
    seamlessReconnect->setText(tr("Seamless reconnect"));
    // Two lines: in one, the caption would not leave the DNS box room at the
    // dialog's default width.
    blockInternetWhenNotConnected->setText(tr("Kill Switch (Block all connectivity if VPN is "
                                              "disconnected,\nrequires application restart)"));
    dnsGroupBox->setTitle(tr("DNS"));
    blockOutsideDns->setText(tr("Block outside DNS"));
    refreshDNSCache->setText(tr("Refresh local DNS cache when connected"));
    refreshDNSCacheNow->setText(tr("Refresh Cache"));
    cleanDNSCache->setText(tr("Clean Cache"));
    lookupHostnameBeforeConnecting->setText(tr("Look up server hostname before connecting"));
    dnsManagerLabel->setText(tr("DNS Manager"));
    useAdBlockDns->setText(tr("Use Ad Blocking DNS when connected"));
    useCustomDns->setText(tr("Use these static DNS"));
    onStartDnsLabel->setText(tr(" - at application start (requires application restart)"));
    beforeConnectDnsLabel->setText(tr(" - while establishing VPN connection"));
    afterConnectDnsLabel->setText(tr(" - when VPN is connected"));
    dnsListWidget->setText(tr("Edit ..."));
    recoverDNSStackOnStartLabel->setText(tr("Enable DNS state recovery on start"));
    recoverDNSStackOnStart->setCurrentText(QString());
    setSystemDNSLabel->setText(tr("Set system DNS (permanent option)"));
    setSystemDNSButton->setText(tr("Set System DNS..."));

    groupBox_7->setTitle(tr("Firewall"));
    firewallBlocking->setText(tr("Block LAN traffic"));
    lanBypass->setText(tr("Allow LAN"));

    openVpnGroupBox->setTitle(tr("OpenVPN"));
    tlsMinimumVersionLabel->setText(tr("Minimum TLS version:"));
    tlsMinimumVersionComboBox->setItemText(0, tr("1.3"));
    tlsMinimumVersionComboBox->setItemText(1, tr("1.2"));
    tlsMinimumVersionComboBox->setItemText(2, tr("1.0"));
    mtuLabel->setText(tr("MTU (Maximum Transmission Unit)"));
    windowsDriverOption->setText(tr("Select OpenVPN driver:"));
    windowsDriverOptionComboBox->setItemText(0, tr("Tap"));
    windowsDriverOptionComboBox->setItemText(1, tr("WinTun"));
    stunnelVersionLabel->setText(tr("STunnel version:"));
    openvpnProxy_groupBox->setTitle(tr("OpenVPN Proxy"));
    proxySettingsDirect->setText(tr("Direct connection (no proxy)"));
    proxySettingsStealth->setText(tr("Stealth Proxy"));
    stealthProxyServerLabel->setText(tr("Server"));
    proxySettingsCustom->setText(tr("Specify custom proxy server"));
    proxyProtocolLabel->setText(tr("Type:"));
    proxyProtocol->setItemText(0, tr("HTTP"));
    proxyProtocol->setItemText(1, tr("Socks5"));
    proxyAddressLabel->setText(tr("Address:"));
    proxyPortLabel->setText(tr("Port:"));
    proxyPort->setText(tr("65535"));
    proxyAddressCheck->setText(tr("Warning: the inserted address is not valid."));
    wireGuardGroupBox->setTitle(tr("WireGuard"));
    wireGuardMtuLabel->setText(tr("MTU Size (0 for Default):"));

    groupBox->setTitle(tr("Servers"));
    serverSitesDedicatedIpLabel->setText(
        tr("Enter your dedicated IP addresses here.\nFor improved memorability you can also select "
           "a flag, country and add a comment.\nServers configured here will show up at the top of "
           "the common server selection list."));
    label->setText(tr("Dedicated IP"));
    serverSitesDedicatedIpAdd->setText(tr("Add"));
    serverSitesDedicatedIpModify->setText(tr("Configure"));
    serverSitesDedicatedIpRemove->setText(tr("Remove"));
    wireguardPriKeyRefreshCheckbox->setText(tr("Refresh WireGuard key before connecting"));
    groupBox_6->setTitle(tr("Personal Remote VPN"));
    serverSitesPersonalRemoteVpnLink->setText(
        tr("Enter your Personal Remote VPN configuration here.\nRead more and buy here"));
    serverSitesPersonalRemoteVpnAdd->setText(tr("Add"));
    serverSitesPersonalRemoteVpnRemove->setText(tr("Remove"));

    groupBox_2->setTitle(tr("Status"));
    loginStatus->setText(tr("You are not logged in"));
    loginLogoutButton->setText(tr("Login"));
    nextDueDateLabel->setText(tr("Next due date:"));
    nextDueDateWarningLabel->setText(tr("Warning: your invoice will be due shortly!"));
    nextDueDateEdit->setText(tr("dd.MM.yyyy"));
    groupBox_3->setTitle(tr("Debug"));
    logToFileWarningActive->setText(tr("Show warning if debugging log is saved to file"));
    logOptionLabel->setText(tr("Debug (requires application restart)"));
    showLogLabel->setText(tr("Show debug"));
    showLogButton->setText(tr("Show debug"));
    logFolderPathLabel->setText(tr("Debug folder path"));
    logFolderSizeLabel->setText(tr("Debug folder size"));
    logFolderSizeBytes->setText(tr("bytes"));
    logFolderSizeRefreshButton->setText(tr("Refresh"));
    cleanLogFolderLabel->setText(tr("Clean debug folder"));
    cleanLogFolderButton->setText(tr("Clean"));
}
