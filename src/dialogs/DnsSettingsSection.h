#pragma once

#include "settings/DnsListEntry.h"

#include <QList>

class VpnBackend;
class QWidget;
class BackendSettings;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

// The settings section of the DNS options and lists: borrows its widgets from the form in
// init, fills them in load and writes them back in save. Between the two it
// keeps only the DNS list (the built-ins, then the user's static entries).
//
// Combo items are chosen by the value they carry, never by their text: a
// static entry may share its name with another entry of an older settings
// file, and the stored choice must come back as it was saved.
class DnsSettingsSection {
public:
    DnsSettingsSection();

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
    void fillDnsActionCombos();
    void setDnsActionCombosEnabled(bool enabled);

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
    QList<DnsListEntry> m_dnsList;
};
