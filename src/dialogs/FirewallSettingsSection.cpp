/*
 * Moves the two LAN firewall options between the settings store and their check boxes, and lets
 * the bypass box be changed only while firewall blocking is ticked.
 */
#include "dialogs/FirewallSettingsSection.h"

#include "settings/BackendSettings.h"

#include <QCheckBox>
#include <QSpacerItem>

void FirewallSettingsSection::init(
    QCheckBox *firewallBlocking, QCheckBox *lanBypass, QSpacerItem *lanBypassSpacer)
{
    m_firewallBlocking = firewallBlocking;
    m_lanBypass = lanBypass;
    m_lanBypassSpacer = lanBypassSpacer;
    // The hidden box is still filled by load and read by save, so the stored bypass choice
    // survives a save.
    m_lanBypass->hide();
    // The hidden row takes no room.
    m_lanBypassSpacer->changeSize(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
}

void FirewallSettingsSection::load(BackendSettings &backendSettings)
{
    m_firewallBlocking->setChecked(backendSettings.firewallBlocking());
    m_lanBypass->setChecked(backendSettings.lanBypass());
    updateLanBypassEnabled();
}

void FirewallSettingsSection::save(BackendSettings &backendSettings)
{
    backendSettings.setFirewallBlocking(m_firewallBlocking->isChecked());
    backendSettings.setLanBypass(m_lanBypass->isChecked());
}

void FirewallSettingsSection::updateLanBypassEnabled()
{
    m_lanBypass->setEnabled(m_firewallBlocking->isChecked());
}
