#pragma once

#include "model/GuiServerFilter.h"
#include "model/ServerSiteDetails.h"

#include <QObject>
#include <QSharedPointer>

class QmlGuiServerListModelHelper;

// The server list screen, where the user picks a server site.
class QmlGuiServerListModel : public QObject {
    Q_OBJECT

public:
    explicit QmlGuiServerListModel(QObject *parent);

    QSharedPointer<QmlGuiServerListModelHelper> helper() const { return m_helper; }

signals:
    void serverSiteSelected(
        const ServerSiteDetails &serverSite, const GuiServerFilter &serverFilter);
    void dismissed();

private:
    QSharedPointer<QmlGuiServerListModelHelper> m_helper;
};
