#pragma once

class VpnStartupProgress;

// Turns the start-up's progress messages into the loading screen's steps.
class QmlGuiLoadingModelHelper {
public:
    void vpnStartupProgress(const VpnStartupProgress &message);
};
