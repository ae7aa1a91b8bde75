/*
 * Declares the object that QML binds to for choosing a server: three entry lists, one selection
 * for each, and the texts of the sort and filter boxes. QML can write the selections, while the
 * lists and box texts are read-only there and change through the C++ methods. The selection
 * setters only store and signal; the rows are rebuilt by refreshServerSitesView, during which the
 * helper reads the selected order and filter back from here.
 */
#pragma once

#include "model/GuiServerFilter.h"
#include "model/ServerSiteDetails.h"
#include "qml/QmlGuiServer.h"
#include "qml/QmlGuiServerFilter.h"
#include "qml/QmlGuiSorting.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QScopedPointer>
#include <QSharedPointer>

class GuiServerSitesOrder;
// A forward declaration is enough for the QSharedPointer, which stores its deleter when the helper
// is created in the source file.
class QmlGuiServerListModelHelper;

// The server list screen, where the user picks a server site. Rows are
// recreated by every rebuild, never updated in place.
class QmlGuiServerListModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<QObject *> serverList READ serverList NOTIFY serverListChanged)
    Q_PROPERTY(QList<QObject *> filterList READ filterList NOTIFY filterListChanged)
    Q_PROPERTY(QList<QObject *> sortList READ sortList NOTIFY sortListChanged)
    Q_PROPERTY(QmlGuiServer *selectedServer READ selectedServer WRITE setSelectedServer NOTIFY
            selectedServerChanged)
    Q_PROPERTY(QmlGuiSorting *selectedSorting READ selectedSorting WRITE setSelectedSorting NOTIFY
            selectedSortingChanged)
    Q_PROPERTY(QmlGuiServerFilter *selectedFilter READ selectedFilter WRITE setSelectedFilter NOTIFY
            selectedFilterChanged)
    Q_PROPERTY(QString currentTextSortBox READ currentTextSortBox NOTIFY currentTextSortBoxChanged)
    Q_PROPERTY(
        QString currentTextFilterBox READ currentTextFilterBox NOTIFY currentTextFilterBoxChanged)

public:
    explicit QmlGuiServerListModel(QObject *parent);
    ~QmlGuiServerListModel() override;

    // A copy keeps the helper alive but not this model, to which the helper holds a raw pointer.
    QSharedPointer<QmlGuiServerListModelHelper> helper() const { return m_helper; }

    QList<QObject *> serverList() const { return m_serverList; }
    QList<QObject *> filterList() const { return m_filterList; }
    QList<QObject *> sortList() const { return m_sortList; }
    QmlGuiServer *selectedServer() const { return m_selectedServer; }
    QmlGuiSorting *selectedSorting() const { return m_selectedSorting; }
    QmlGuiServerFilter *selectedFilter() const { return m_selectedFilter; }
    QString currentTextSortBox() const { return m_currentTextSortBox; }
    QString currentTextFilterBox() const { return m_currentTextFilterBox; }

    void setSelectedServer(QmlGuiServer *server);
    void setSelectedSorting(QmlGuiSorting *sorting);
    void setSelectedFilter(QmlGuiServerFilter *filter);

    // Stores the chosen filter and hands the row's site to the connect screen.
    Q_INVOKABLE void serverClicked(QmlGuiServer *selectedServer);
    Q_INVOKABLE void refreshServerSitesView();

    // Used by the helper.
    void clearServerList();
    void setServerList(const QList<ServerSiteDetails> &sites);
    void clearSortList();
    void addSorting(GuiServerSitesOrder *order);
    void addFilter(const GuiServerFilter &filter);
    void setCurrentTextSortBox(const QString &text);
    void setCurrentTextFilterBox(const QString &text);
    // Custom First while no sort entry is selected.
    GuiServerSitesOrder *selectedOrder() const;
    // All while no filter entry is selected.
    GuiServerFilter selectedFilterValue() const;
    // The first row with the id; false when none has it.
    bool selectServerById(const QString &id);
    // Compares by site id only, so a site object with other details still finds its row.
    bool selectServer(const ServerSiteDetails &site);

signals:
    void serverListChanged();
    void filterListChanged();
    void sortListChanged();
    void selectedServerChanged();
    void selectedSortingChanged();
    void selectedFilterChanged();
    void currentTextSortBoxChanged();
    void currentTextFilterBoxChanged();
    // Sent after the filter went to GuiSettings.
    void serverSiteSelected(
        const ServerSiteDetails &serverSite, const GuiServerFilter &serverFilter);
    void dismissed();

public slots:
    void on_dismiss_clicked();

private:
    void loadFilters();
    void loadSortings();

    // The raw pointers in these lists are owned; what is still in them at the end is deleted by
    // the destructor.
    QList<QObject *> m_serverList;
    QList<QObject *> m_filterList;
    QList<QObject *> m_sortList;
    QSharedPointer<QmlGuiServerListModelHelper> m_helper;
    // QPointer turns null when a rebuild deletes the selected object, so the getter returns null
    // instead of a dangling pointer.
    QPointer<QmlGuiServer> m_selectedServer;
    QPointer<QmlGuiSorting> m_selectedSorting;
    QPointer<QmlGuiServerFilter> m_selectedFilter;
    QString m_currentTextSortBox;
    QString m_currentTextFilterBox;
    // The constructor's selections, separate from the lists.
    QScopedPointer<QmlGuiServer> m_firstServer;
    // Must stay out of m_sortList: the constructor selects it and then runs clearSortList through
    // loadSortings, which deletes what that list holds.
    QScopedPointer<QmlGuiSorting> m_firstSorting;
    QScopedPointer<QmlGuiServerFilter> m_firstFilter;
};
