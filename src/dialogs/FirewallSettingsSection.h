#pragma once

class BackendSettings;
class QCheckBox;
class QSpacerItem;

// The settings section of the LAN firewall options: borrows its widgets from the form in
// init, fills them in load and writes them back in save.
class FirewallSettingsSection {
public:
    void init(QCheckBox *firewallBlocking, QCheckBox *lanBypass, QSpacerItem *lanBypassSpacer);
    void load(BackendSettings &backendSettings);
    void save(BackendSettings &backendSettings);

    // Operations of the widgets this section owns, reached from the frame.
    void updateLanBypassEnabled();

private:
    QCheckBox *m_firewallBlocking = nullptr;
    QCheckBox *m_lanBypass = nullptr;
    QSpacerItem *m_lanBypassSpacer = nullptr;
};
