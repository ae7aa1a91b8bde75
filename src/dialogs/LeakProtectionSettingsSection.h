#pragma once

class BackendSettings;
class QCheckBox;

// The settings section of the leak protection options: borrows its widgets from the form in
// init, fills them in load and writes them back in save.
class LeakProtectionSettingsSection {
public:
    void init(QCheckBox *seamlessReconnect, QCheckBox *blockInternetWhenNotConnected,
        QCheckBox *preventIPv6Leak, QCheckBox *preventWebRtcLeak);
    void load(BackendSettings &backendSettings, bool killSwitchActive);
    void save(BackendSettings &backendSettings);

    // Operations of the widgets this section owns, reached from the frame.
    void onSeamlessReconnectClicked();

private:
    QCheckBox *m_seamlessReconnect = nullptr;
    QCheckBox *m_blockInternetWhenNotConnected = nullptr;
    QCheckBox *m_preventIPv6Leak = nullptr;
    QCheckBox *m_preventWebRtcLeak = nullptr;
};
