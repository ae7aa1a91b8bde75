#pragma once

#include "settings/Settings.h"

// Earlier versions kept what root restores after a crash (the DNS layers and
// the saved resolv.conf copies, the host routes, the WireGuard link name) in
// the user's settings file, where anyone able to write that file could steer
// root. Root keeps its own records now; such entries are ignored.
class LegacyRootRecords : public Settings {
public:
    // One log line when the settings file still holds any; nothing is read
    // from them and nothing is changed.
    void reportIgnored();
};
