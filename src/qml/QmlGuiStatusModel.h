#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

class QmlGuiStatusModelHelper;

// The status screen of a connection that is up or being brought up.
class QmlGuiStatusModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showStatusDrawer READ showStatusDrawer NOTIFY showStatusDrawerChanged)

public:
    QmlGuiStatusModel(const QString &whatsMyIpUrl, QObject *parent);

    bool showStatusDrawer() const { return m_showStatusDrawer; }
    void setShowStatusDrawer(bool show);
    QString whatsMyIpUrl() const { return m_whatsMyIpUrl; }

    QSharedPointer<QmlGuiStatusModelHelper> helper() const { return m_helper; }

signals:
    void showStatusDrawerChanged();
    void stopOpenVpn();
    void refreshPublicIp();

private:
    QSharedPointer<QmlGuiStatusModelHelper> m_helper;
    QString m_whatsMyIpUrl;
    bool m_showStatusDrawer = false;
};
