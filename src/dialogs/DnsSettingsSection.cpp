#include "dialogs/DnsSettingsSection.h"

#include "dialogs/notBuiltYet.h"

void DnsSettingsSection::init(QCheckBox *blockOutsideDns, QCheckBox *refreshDNSCache,
    QPushButton *cleanDNSCache, QCheckBox *lookupHostnameBeforeConnecting, QLabel *dnsManagerLabel,
    QComboBox *dnsManagerComboBox, QRadioButton *useAdBlockDns, QRadioButton *useCustomDns,
    QLabel *onStartDnsLabel, QComboBox *onStartDnsComboBox, QLabel *beforeConnectDnsLabel,
    QComboBox *beforeConnectDnsComboBox, QLabel *afterConnectDnsLabel,
    QComboBox *afterConnectDnsComboBox, QComboBox *recoverDNSStackOnStart)
{
    m_blockOutsideDns = blockOutsideDns;
    m_refreshDNSCache = refreshDNSCache;
    m_cleanDNSCache = cleanDNSCache;
    m_lookupHostnameBeforeConnecting = lookupHostnameBeforeConnecting;
    m_dnsManagerLabel = dnsManagerLabel;
    m_dnsManagerComboBox = dnsManagerComboBox;
    m_useAdBlockDns = useAdBlockDns;
    m_useCustomDns = useCustomDns;
    m_onStartDnsLabel = onStartDnsLabel;
    m_onStartDnsComboBox = onStartDnsComboBox;
    m_beforeConnectDnsLabel = beforeConnectDnsLabel;
    m_beforeConnectDnsComboBox = beforeConnectDnsComboBox;
    m_afterConnectDnsLabel = afterConnectDnsLabel;
    m_afterConnectDnsComboBox = afterConnectDnsComboBox;
    m_recoverDNSStackOnStart = recoverDNSStackOnStart;
}

void DnsSettingsSection::load(BackendSettings &)
{
    notBuiltYet("DnsSettingsSection::load");
}

void DnsSettingsSection::save(BackendSettings &)
{
    notBuiltYet("DnsSettingsSection::save");
}

void DnsSettingsSection::editStaticDns(QWidget *)
{
    notBuiltYet("DnsSettingsSection::editStaticDns");
}

void DnsSettingsSection::onAdBlockDnsToggled(bool)
{
    notBuiltYet("DnsSettingsSection::onAdBlockDnsToggled");
}

void DnsSettingsSection::onCustomDnsToggled(bool)
{
    notBuiltYet("DnsSettingsSection::onCustomDnsToggled");
}

void DnsSettingsSection::setSystemDns(VpnBackend *, QWidget *)
{
    notBuiltYet("DnsSettingsSection::setSystemDns");
}

void DnsSettingsSection::cleanDnsCache(QWidget *)
{
    notBuiltYet("DnsSettingsSection::cleanDnsCache");
}
