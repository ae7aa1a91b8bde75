#pragma once

#include "serverlist/KelvoranServerSite.h"

#include <QStringList>
#include <QWidget>
#include <memory>

class Settings;

// The form of one dedicated-IP server: country, name, address and the tunnel
// types with their ports. Every change is checked; areInputsValid says
// whether the entry may be accepted, the warning labels say why not.
class ServerSiteEntryWidget : public QWidget {
    Q_OBJECT

public:
    explicit ServerSiteEntryWidget(QWidget *parent = nullptr);
    ~ServerSiteEntryWidget() override;

    // Addresses another custom server already uses; the input is not checked again.
    void addUsedAddresses(const QStringList &addresses);
    // Fills the form from a stored site and locks its address.
    void loadServerSite(const KelvoranServerSite &site, Settings &settings);
    KelvoranServerSite serverSite() const;
    bool isSetAsDefault() const;
    void updateProtocolVisibility();
    void checkInputs();

signals:
    void areInputsValid(bool validInputs);

private slots:
    void on_serverSitesDedicatedIpAddress_textChanged(const QString &text);
    void on_serverSitesOpenVpnSupported_toggled(bool checked);
    void on_serverSitesDedicatedOpenConnectPortNumber_textChanged(const QString &text);
    void on_serverSitesOpenConnectSupported_toggled(bool checked);
    void on_serverSitesDedicatedWireGuardPortNumber_textChanged(const QString &text);
    void on_serverSitesWireGuardSupported_toggled(bool checked);

private:
    struct Form;

    void buildForm();
    void fillCombos();

    std::unique_ptr<Form> m_form;
    QStringList m_usedAddresses;
};
