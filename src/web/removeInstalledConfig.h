#pragma once

// Deletes the installed configuration directory and forgets where it was
// ("config/configDir") and what it was ("config/version", "config/md5sum").
void removeInstalledConfig();
