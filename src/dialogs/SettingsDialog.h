#pragma once

#include <QDialog>
#include <memory>

class OsAbstraction;
class SettingsWidget;
class VpnBackend;

// The modal settings dialog: one settings widget and its dialog buttons.
// Every way of closing it without Save (Cancel, Escape, the window frame)
// takes the Cancel path: the page is remembered and a default-server change
// the user did not save is dropped.
class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    SettingsDialog(QWidget *parent, OsAbstraction *osAbstraction, VpnBackend *vpnBackend,
        bool killSwitchActive, bool showAutoLogin);
    ~SettingsDialog() override;

    bool isDefaultServerChanged() const;
    bool isGuiThemeChanged() const;

public slots:
    void reject() override;

private:
    struct Form {
        SettingsWidget *settingsWidget = nullptr;
    };

    std::unique_ptr<Form> m_form;
};
