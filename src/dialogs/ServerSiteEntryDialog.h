#pragma once

#include "serverlist/KelvoranServerSite.h"

#include <QDialog>
#include <QStringList>

class QPushButton;
class ServerSiteEntryWidget;
class Settings;

// Ok and Cancel around the form of one dedicated-IP server; Ok is enabled
// only while the form's input is valid.
class ServerSiteEntryDialog : public QDialog {
    Q_OBJECT

public:
    explicit ServerSiteEntryDialog(QWidget *parent = nullptr);

    void setUsedAddresses(const QStringList &addresses);
    // Only for an entry being configured.
    void loadServerSite(const KelvoranServerSite &site, Settings &settings);
    KelvoranServerSite serverSite() const;
    bool isSetAsDefault() const;

private slots:
    void onInputsChecked(bool valid);
    void on_okButton_clicked();
    void on_cancelButton_clicked();

private:
    ServerSiteEntryWidget *m_serverSiteEntryWidget = nullptr;
    QPushButton *m_okButton = nullptr;
};
