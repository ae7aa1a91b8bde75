#pragma once

#include "settings/KillSwitchInterfaceKeys.h"

class OsAbstraction;

// The interfaces the OS layer lists, for the settings migration.
class KillSwitchInterfaceKeysImpl : public KillSwitchInterfaceKeys {
public:
    explicit KillSwitchInterfaceKeysImpl(OsAbstraction &os) : m_os(os) { }

    void removeKillSwitchSettings(QSettings &store) override;

private:
    OsAbstraction &m_os;
};
