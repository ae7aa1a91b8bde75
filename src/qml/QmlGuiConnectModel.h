#pragma once

#include "model/ConnectionPreferences.h"
#include "model/ServerSiteDetails.h"

#include <QObject>
#include <QSharedPointer>

class QmlGuiConnectModelHelper;
class QWidget;

// The connect screen: the chosen server site and the user's connection choice.
class QmlGuiConnectModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showConnectDrawer READ showConnectDrawer NOTIFY showConnectDrawerChanged)

public:
    // dialogParent: the parent of the dialogs the screen opens; may be null.
    QmlGuiConnectModel(QObject *parent, QWidget *dialogParent);

    bool showConnectDrawer() const { return m_showConnectDrawer; }
    void setShowConnectDrawer(bool show);

    QSharedPointer<QmlGuiConnectModelHelper> helper() const { return m_helper; }

signals:
    void showConnectDrawerChanged();
    void startVpn(const QSharedPointer<ConnectionPreferences> &preferences);
    void selectServerSite(const ServerSiteDetails &serverSite);
    // The settings dialog closed with the tray icon on, or off.
    void attachTrayIcon();
    void detachTrayIcon();
    // The settings dialog changed the theme.
    void closeWindowAndCreateNew();

private:
    QSharedPointer<QmlGuiConnectModelHelper> m_helper;
    QWidget *m_dialogParent;
    bool m_showConnectDrawer = false;
};
