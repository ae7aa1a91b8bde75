#include "dialogs/VpnSettingsSection.h"

#include "dialogs/notBuiltYet.h"

void VpnSettingsSection::init(QWidget *settingsWidget, QLabel *tlsMinimumVersionLabel,
    QComboBox *tlsMinimumVersionComboBox, QComboBox *mtuComboBox, QLineEdit *mtuLineEdit,
    QComboBox *windowsDriverOptionComboBox, QLabel *windowsDriverOption,
    QComboBox *stunnelVersionComboBox, QRadioButton *proxySettingsDirect,
    QRadioButton *proxySettingsStealth, QComboBox *stealthProxyServer,
    QRadioButton *proxySettingsCustom, QComboBox *proxyProtocol, QLineEdit *proxyAddress,
    QLineEdit *proxyPort, QLabel *proxyAddressCheck, QGroupBox *wireGuardGroupBox,
    QLineEdit *wireGuardMtuLineEdit)
{
    m_settingsWidget = settingsWidget;
    m_tlsMinimumVersionLabel = tlsMinimumVersionLabel;
    m_tlsMinimumVersionComboBox = tlsMinimumVersionComboBox;
    m_mtuComboBox = mtuComboBox;
    m_mtuLineEdit = mtuLineEdit;
    m_windowsDriverOptionComboBox = windowsDriverOptionComboBox;
    m_windowsDriverOption = windowsDriverOption;
    m_stunnelVersionComboBox = stunnelVersionComboBox;
    m_proxySettingsDirect = proxySettingsDirect;
    m_proxySettingsStealth = proxySettingsStealth;
    m_stealthProxyServer = stealthProxyServer;
    m_proxySettingsCustom = proxySettingsCustom;
    m_proxyProtocol = proxyProtocol;
    m_proxyAddress = proxyAddress;
    m_proxyPort = proxyPort;
    m_proxyAddressCheck = proxyAddressCheck;
    m_wireGuardGroupBox = wireGuardGroupBox;
    m_wireGuardMtuLineEdit = wireGuardMtuLineEdit;
}

void VpnSettingsSection::load(BackendSettings &)
{
    notBuiltYet("VpnSettingsSection::load");
}

void VpnSettingsSection::save(BackendSettings &, VpnBackend *)
{
    notBuiltYet("VpnSettingsSection::save");
}

void VpnSettingsSection::onProxyAddressTextChanged(const QString &)
{
    notBuiltYet("VpnSettingsSection::onProxyAddressTextChanged");
}

void VpnSettingsSection::onProxyPortTextChanged()
{
    notBuiltYet("VpnSettingsSection::onProxyPortTextChanged");
}

void VpnSettingsSection::onMtuComboIndexChanged(int)
{
    notBuiltYet("VpnSettingsSection::onMtuComboIndexChanged");
}

void VpnSettingsSection::onMtuTextChanged()
{
    notBuiltYet("VpnSettingsSection::onMtuTextChanged");
}

void VpnSettingsSection::onWireGuardMtuTextChanged()
{
    notBuiltYet("VpnSettingsSection::onWireGuardMtuTextChanged");
}
