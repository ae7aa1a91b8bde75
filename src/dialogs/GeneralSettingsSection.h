#pragma once

class VpnBackend;
class BackendSettings;
class GuiSettings;
class OsAbstraction;
class QCheckBox;
class QWidget;

// The settings section of the general connection options: autostart, auto connect and login, the
// exit warning, the adapter check: borrows its widgets from the form in init, fills them in load
// and writes them back in save.
class GeneralSettingsSection {
public:
    void init(QCheckBox *autostart, QCheckBox *autoConnect, QCheckBox *autoLogin,
        QCheckBox *stillActiveWarning, QWidget *tuntap_widget, QCheckBox *CheckTunTapOnConnect);
    void load(
        BackendSettings &backendSettings, GuiSettings &guiSettings, OsAbstraction *osAbstraction);
    void save(BackendSettings &backendSettings, GuiSettings &guiSettings,
        OsAbstraction *osAbstraction, QWidget *parent);
    // Hides the automatic-login option.
    void hideAutoLogin();

    // Operations of the widgets this section owns, reached from the frame.
    void reinstallTunTapDriver(OsAbstraction *osAbstraction);
    void resetDefaultConfig(VpnBackend *vpnBackend);

private:
    // Asks to join the group autostart needs when the user is outside it.
    void runAutostartPreconditions(OsAbstraction *osAbstraction, QWidget *parent);

    QCheckBox *m_autostart = nullptr;
    QCheckBox *m_autoConnect = nullptr;
    QCheckBox *m_autoLogin = nullptr;
    QCheckBox *m_stillActiveWarning = nullptr;
    QWidget *m_tuntap_widget = nullptr;
    QCheckBox *m_CheckTunTapOnConnect = nullptr;
};
