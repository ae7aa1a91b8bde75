#pragma once

#include "model/WireGuardConfig.h"

#include <QDialog>

class PersonalRemoteVpnEntryWidget;
class QPushButton;

// Ok and Cancel around the form of one personal remote VPN; Ok is enabled
// only while the chosen file is a valid WireGuard configuration.
class PersonalRemoteVpnEntryDialog : public QDialog {
    Q_OBJECT

public:
    explicit PersonalRemoteVpnEntryDialog(QWidget *parent = nullptr);

    WireGuardConfig entry() const;
    bool isSetAsDefault() const;

private slots:
    void onInputsChecked(bool valid);
    void on_okButton_clicked();
    void on_cancelButton_clicked();

private:
    PersonalRemoteVpnEntryWidget *m_personalRemoteVpnEntryWidget = nullptr;
    QPushButton *m_okButton = nullptr;
};
