#pragma once

#include <QString>

class BackendSettings;
class QComboBox;
class QVariant;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QWidget;
class VpnBackend;

// The settings section of the OpenVPN, proxy and WireGuard options: borrows its widgets from the
// form in init, fills them in load and writes them back in save.
class VpnSettingsSection {
public:
    void init(QWidget *settingsWidget, QLabel *tlsMinimumVersionLabel,
        QComboBox *tlsMinimumVersionComboBox, QComboBox *mtuComboBox, QLineEdit *mtuLineEdit,
        QComboBox *windowsDriverOptionComboBox, QLabel *windowsDriverOption,
        QComboBox *stunnelVersionComboBox, QRadioButton *proxySettingsDirect,
        QRadioButton *proxySettingsStealth, QComboBox *stealthProxyServer,
        QRadioButton *proxySettingsCustom, QComboBox *proxyProtocol, QLineEdit *proxyAddress,
        QLineEdit *proxyPort, QLabel *proxyAddressCheck, QGroupBox *wireGuardGroupBox,
        QLineEdit *wireGuardMtuLineEdit);
    void load(BackendSettings &backendSettings);
    void save(BackendSettings &backendSettings, VpnBackend *vpnBackend);

    // Operations of the widgets this section owns, reached from the frame.
    void onProxyAddressTextChanged(const QString &text);
    void onProxyPortTextChanged();
    void onMtuComboIndexChanged(int index);
    void onMtuTextChanged();
    void onWireGuardMtuTextChanged();

    void fillStealthProxyServers();
    // Selects the first item with exactly this data, else the first item; an empty box stays so.
    static void selectItemByData(QComboBox *comboBox, const QVariant &value);

private:
    void saveCustomProxy(BackendSettings &backendSettings);
    void saveMtu(BackendSettings &backendSettings);

    QWidget *m_settingsWidget = nullptr;
    QLabel *m_tlsMinimumVersionLabel = nullptr;
    QComboBox *m_tlsMinimumVersionComboBox = nullptr;
    QComboBox *m_mtuComboBox = nullptr;
    QLineEdit *m_mtuLineEdit = nullptr;
    QComboBox *m_windowsDriverOptionComboBox = nullptr;
    QLabel *m_windowsDriverOption = nullptr;
    QComboBox *m_stunnelVersionComboBox = nullptr;
    QRadioButton *m_proxySettingsDirect = nullptr;
    QRadioButton *m_proxySettingsStealth = nullptr;
    QComboBox *m_stealthProxyServer = nullptr;
    QRadioButton *m_proxySettingsCustom = nullptr;
    QComboBox *m_proxyProtocol = nullptr;
    QLineEdit *m_proxyAddress = nullptr;
    QLineEdit *m_proxyPort = nullptr;
    QLabel *m_proxyAddressCheck = nullptr;
    QGroupBox *m_wireGuardGroupBox = nullptr;
    QLineEdit *m_wireGuardMtuLineEdit = nullptr;
};
