#pragma once

// Whether "config/configDir" names an existing directory.
bool hasInstalledConfig();
