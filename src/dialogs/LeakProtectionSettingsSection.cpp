#include "dialogs/LeakProtectionSettingsSection.h"

#include "dialogs/notBuiltYet.h"

void LeakProtectionSettingsSection::init(QCheckBox *seamlessReconnect,
    QCheckBox *blockInternetWhenNotConnected, QCheckBox *preventIPv6Leak,
    QCheckBox *preventWebRtcLeak)
{
    m_seamlessReconnect = seamlessReconnect;
    m_blockInternetWhenNotConnected = blockInternetWhenNotConnected;
    m_preventIPv6Leak = preventIPv6Leak;
    m_preventWebRtcLeak = preventWebRtcLeak;
}

void LeakProtectionSettingsSection::load(BackendSettings &, bool)
{
    notBuiltYet("LeakProtectionSettingsSection::load");
}

void LeakProtectionSettingsSection::save(BackendSettings &)
{
    notBuiltYet("LeakProtectionSettingsSection::save");
}

void LeakProtectionSettingsSection::onSeamlessReconnectClicked()
{
    notBuiltYet("LeakProtectionSettingsSection::onSeamlessReconnectClicked");
}
