#pragma once

class QSettings;

// The per-interface keys of the old interface-based kill switch, one for each
// network interface the machine has. The settings migration removes them; the
// interface listing lives in the OS layer above the settings store.
class KillSwitchInterfaceKeys {
public:
    // Removes the key of every interface the machine has now, within the group
    // the store has open. Keys of interfaces it no longer has stay.
    virtual void removeKillSwitchSettings(QSettings &store) = 0;

protected:
    ~KillSwitchInterfaceKeys() = default;
};
