#include "dialogs/FirewallSettingsSection.h"

#include "dialogs/notBuiltYet.h"

void FirewallSettingsSection::init(
    QCheckBox *firewallBlocking, QCheckBox *lanBypass, QSpacerItem *lanBypassSpacer)
{
    m_firewallBlocking = firewallBlocking;
    m_lanBypass = lanBypass;
    m_lanBypassSpacer = lanBypassSpacer;
}

void FirewallSettingsSection::load(BackendSettings &)
{
    notBuiltYet("FirewallSettingsSection::load");
}

void FirewallSettingsSection::save(BackendSettings &)
{
    notBuiltYet("FirewallSettingsSection::save");
}

void FirewallSettingsSection::updateLanBypassEnabled()
{
    notBuiltYet("FirewallSettingsSection::updateLanBypassEnabled");
}
