/*
 * Moves the leak protection options between the backend settings and their check boxes, with two
 * locks on top. An active kill switch fixes the seamless reconnect and IPv6 boxes, and seamless
 * reconnect in turn decides whether blocking the internet while disconnected can be changed. The
 * locks work by disabling boxes; save reads the ticks whether a box is enabled or not.
 */
#include "dialogs/LeakProtectionSettingsSection.h"

#include "settings/BackendSettings.h"

#include <QCheckBox>
#include <QCoreApplication>

void LeakProtectionSettingsSection::init(QCheckBox *seamlessReconnect,
    QCheckBox *blockInternetWhenNotConnected, QCheckBox *preventIPv6Leak,
    QCheckBox *preventWebRtcLeak)
{
    m_seamlessReconnect = seamlessReconnect;
    m_blockInternetWhenNotConnected = blockInternetWhenNotConnected;
    m_preventIPv6Leak = preventIPv6Leak;
    m_preventWebRtcLeak = preventWebRtcLeak;
    m_preventWebRtcLeak->hide();
}

void LeakProtectionSettingsSection::load(BackendSettings &backendSettings, bool killSwitchActive)
{
    m_preventWebRtcLeak->setChecked(backendSettings.preventWebRtcLeak());
    m_preventIPv6Leak->setChecked(backendSettings.preventIpv6Leak());
    // The running kill switch relies on routes managed in-house and on the IPv6 guard;
    // neither may be switched off under it.
    if (killSwitchActive) {
        m_preventIPv6Leak->setEnabled(false);
        m_preventIPv6Leak->setText(QCoreApplication::translate("SettingsWidget",
            "Prevent IPv6 leak (cannot be changed if \"Kill Switch\" is active)"));
        // The box is ticked whatever is stored, so a save made in this state stores in-house route
        // management as on.
        m_seamlessReconnect->setChecked(true);
        m_seamlessReconnect->setEnabled(false);
        m_seamlessReconnect->setText(QCoreApplication::translate("SettingsWidget",
            "Seamless reconnect (cannot be changed if \"Kill Switch\" is active)"));
    } else {
        // Undoes the locked state and its longer texts, so load can run again after the kill
        // switch has ended.
        m_preventIPv6Leak->setEnabled(true);
        m_preventIPv6Leak->setText(
            QCoreApplication::translate("SettingsWidget", "Prevent IPv6 leak"));
        m_seamlessReconnect->setEnabled(true);
        m_seamlessReconnect->setText(
            QCoreApplication::translate("SettingsWidget", "Seamless reconnect"));
        m_seamlessReconnect->setChecked(backendSettings.manageRoutesInHouse());
    }
    // Setting the tick from code emits no clicked signal, so the dependent box is updated by hand,
    // after the tick has its final value.
    onSeamlessReconnectClicked();
    m_blockInternetWhenNotConnected->setChecked(backendSettings.blockInternetWhenNotConnected());
}

void LeakProtectionSettingsSection::save(BackendSettings &backendSettings)
{
    backendSettings.setPreventWebRtcLeak(m_preventWebRtcLeak->isChecked());
    backendSettings.setPreventIpv6Leak(m_preventIPv6Leak->isChecked());
    backendSettings.setManageRoutesInHouse(m_seamlessReconnect->isChecked());
    backendSettings.setBlockInternetWhenNotConnected(m_blockInternetWhenNotConnected->isChecked());
}

void LeakProtectionSettingsSection::onSeamlessReconnectClicked()
{
    m_blockInternetWhenNotConnected->setEnabled(m_seamlessReconnect->isChecked());
}
