#pragma once

class VpnBackend;
class QWidget;
class BackendSettings;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

// The settings section of the DNS options and lists: borrows its widgets from the form in
// init, fills them in load and writes them back in save.
class DnsSettingsSection {
public:
    void init(QCheckBox *blockOutsideDns, QCheckBox *refreshDNSCache, QPushButton *cleanDNSCache,
        QCheckBox *lookupHostnameBeforeConnecting, QLabel *dnsManagerLabel,
        QComboBox *dnsManagerComboBox, QRadioButton *useAdBlockDns, QRadioButton *useCustomDns,
        QLabel *onStartDnsLabel, QComboBox *onStartDnsComboBox, QLabel *beforeConnectDnsLabel,
        QComboBox *beforeConnectDnsComboBox, QLabel *afterConnectDnsLabel,
        QComboBox *afterConnectDnsComboBox, QComboBox *recoverDNSStackOnStart);
    void load(BackendSettings &backendSettings);
    void save(BackendSettings &backendSettings);

    // Operations of the widgets this section owns, reached from the frame.
    void editStaticDns(QWidget *parent);
    void onAdBlockDnsToggled(bool checked);
    void onCustomDnsToggled(bool checked);
    void setSystemDns(VpnBackend *vpnBackend, QWidget *parent);
    void cleanDnsCache(QWidget *parent);

private:
    QCheckBox *m_blockOutsideDns = nullptr;
    QCheckBox *m_refreshDNSCache = nullptr;
    QPushButton *m_cleanDNSCache = nullptr;
    QCheckBox *m_lookupHostnameBeforeConnecting = nullptr;
    QLabel *m_dnsManagerLabel = nullptr;
    QComboBox *m_dnsManagerComboBox = nullptr;
    QRadioButton *m_useAdBlockDns = nullptr;
    QRadioButton *m_useCustomDns = nullptr;
    QLabel *m_onStartDnsLabel = nullptr;
    QComboBox *m_onStartDnsComboBox = nullptr;
    QLabel *m_beforeConnectDnsLabel = nullptr;
    QComboBox *m_beforeConnectDnsComboBox = nullptr;
    QLabel *m_afterConnectDnsLabel = nullptr;
    QComboBox *m_afterConnectDnsComboBox = nullptr;
    QComboBox *m_recoverDNSStackOnStart = nullptr;
};
