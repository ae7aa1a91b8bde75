/*
 * Checks the recorded directory against the disk, so a stale record counts as not installed.
 */
#include "web/hasInstalledConfig.h"

#include "settings/Settings.h"

bool hasInstalledConfig()
{
    Settings settings;
    return settings.hasConfigDir() && settings.configDir().exists();
}
