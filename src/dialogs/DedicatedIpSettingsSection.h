#pragma once

#include "dialogs/DefaultServerChange.h"

#include <QStringList>

class BackendSettings;
class KelvoranServerSite;
class QCheckBox;
class QListWidget;
class QPushButton;
class QWidget;
class ServerSiteEntryDialog;

// The settings section of the dedicated-IP servers: borrows its widgets from the form in
// init, fills them in load and writes them back in save.
class DedicatedIpSettingsSection {
public:
    void init(QListWidget *serverSitesDedicatedIpList, QPushButton *serverSitesDedicatedIpAdd,
        QPushButton *serverSitesDedicatedIpModify, QPushButton *serverSitesDedicatedIpRemove,
        QCheckBox *wireguardPriKeyRefreshCheckbox);
    void load(BackendSettings &backendSettings);
    void save(BackendSettings &backendSettings);
    // Gives the Add button the keyboard focus.
    void focusAddButton();
    // The entry dialogs. Each returns the default-server change its dialog
    // asked for; the frame writes it only on Save.
    DefaultServerChange addServerSite(
        QWidget *parent, const QStringList &usedAddresses, BackendSettings &backendSettings);
    DefaultServerChange modifyServerSite(
        QWidget *parent, const QStringList &usedAddresses, BackendSettings &backendSettings);
    DefaultServerChange removeSelected(const QString &defaultServerSiteId, QWidget *parent);
    // Takes the entries of the account service off the list, as logging out
    // took them from the store; returns their server-site ids.
    QStringList removeServerManaged();

    // Operations of the widgets this section owns, reached from the frame.
    void onSelectionChanged();

private:
    void fillList(const QList<KelvoranServerSite> &sites);
    void addItem(const KelvoranServerSite &site);
    DefaultServerChange runEntryDialog(ServerSiteEntryDialog &dialog);

    QListWidget *m_serverSitesDedicatedIpList = nullptr;
    QPushButton *m_serverSitesDedicatedIpAdd = nullptr;
    QPushButton *m_serverSitesDedicatedIpModify = nullptr;
    QPushButton *m_serverSitesDedicatedIpRemove = nullptr;
    QCheckBox *m_wireguardPriKeyRefreshCheckbox = nullptr;
    // Save leaves the stored array alone unless the list changed, so an
    // element the reader could not show survives an unrelated Save.
    bool m_listChanged = false;
};
