#pragma once

#include <QObject>
#include <QString>

class GuiServerSitesOrder;

// One entry of the server list's sort box.
class QmlGuiSorting : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY isValidChanged)

public:
    // The order is process-wide and outlives the entry.
    explicit QmlGuiSorting(GuiServerSitesOrder *order);

    GuiServerSitesOrder *order() const { return m_order; }
    QString displayName() const;
    // False while the order can not be used (Proximity without a location).
    bool valid() const;

signals:
    void displayNameChanged();
    void isValidChanged();

private:
    GuiServerSitesOrder *m_order;
};
