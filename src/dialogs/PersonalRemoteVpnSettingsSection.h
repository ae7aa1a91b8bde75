#pragma once

#include "dialogs/DefaultServerChange.h"

#include <QStringList>

class BackendSettings;
class WireGuardConfig;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QWidget;

// The settings section of the personal remote VPN servers: borrows its widgets from the form in
// init, fills them in load and writes them back in save.
class PersonalRemoteVpnSettingsSection {
public:
    void init(QListWidget *serverSitesPersonalRemoteVpnList,
        QPushButton *serverSitesPersonalRemoteVpnRemove, QLabel *serverSitesPersonalRemoteVpnLink);
    void load(BackendSettings &backendSettings);
    void save(BackendSettings &backendSettings);
    // The entry dialog and the removal. Each returns the default-server
    // change it asked for; the frame writes it only on Save.
    DefaultServerChange addEntry(QWidget *parent, BackendSettings &backendSettings);
    DefaultServerChange removeSelected(const QString &defaultServerSiteId, QWidget *parent);

    // Operations of the widgets this section owns, reached from the frame.
    void onSelectionChanged();

private:
    void fillList(const QList<WireGuardConfig> &entries);
    QListWidgetItem *addItem(const WireGuardConfig &entry);
    void showIntroduction(int hiddenEntries);

    QListWidget *m_serverSitesPersonalRemoteVpnList = nullptr;
    QPushButton *m_serverSitesPersonalRemoteVpnRemove = nullptr;
    QLabel *m_serverSitesPersonalRemoteVpnLink = nullptr;
    // Save leaves the stored array alone unless the list changed.
    bool m_listChanged = false;
};
