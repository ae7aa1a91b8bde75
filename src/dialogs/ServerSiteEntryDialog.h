#pragma once

#include "dialogs/CustomServerEntryDialog.h"
#include "serverlist/KelvoranServerSite.h"

#include <QStringList>

class ServerSiteEntryWidget;
class Settings;

// The entry dialog of one dedicated-IP server.
class ServerSiteEntryDialog : public CustomServerEntryDialog {
    Q_OBJECT

public:
    explicit ServerSiteEntryDialog(QWidget *parent = nullptr);

    void setUsedAddresses(const QStringList &addresses);
    // Only for an entry being configured.
    void loadServerSite(const KelvoranServerSite &site, Settings &settings);
    KelvoranServerSite serverSite() const;
    bool isSetAsDefault() const;

private:
    ServerSiteEntryWidget *m_serverSiteEntryWidget = nullptr;
};
