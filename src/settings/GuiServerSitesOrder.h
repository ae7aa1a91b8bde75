#pragma once

#include "model/GeoLocation.h"
#include "settings/UserStatistics.h"

#include <QList>
#include <QString>
#include <functional>

class QSettings;
class ServerSiteDetails;

// An order of the server list the user can pick. Each order is a process-wide
// object holding a list of three-way comparisons tried in turn: the first one
// that tells two sites apart decides.
class GuiServerSitesOrder {
public:
    // Negative: the first site comes first; positive: the second; 0: undecided.
    using StrongOrder = std::function<int(const ServerSiteDetails &, const ServerSiteDetails &)>;
    using Comparator = std::function<bool(const ServerSiteDetails &, const ServerSiteDetails &)>;

    GuiServerSitesOrder(const GuiServerSitesOrder &) = delete;
    GuiServerSitesOrder &operator=(const GuiServerSitesOrder &) = delete;

    // Translated label; it is also the stored form.
    virtual QString displayName() const = 0;
    virtual bool isAvailable() const = 0;
    virtual int typeId() const = 0;

    // A strict weak ordering for std::sort. It uses the order's current list,
    // so it follows later rebuilds of the usage and proximity orders.
    Comparator getComparator() const;

    static GuiServerSitesOrder *customFirst();
    static GuiServerSitesOrder *alphabetical();
    static GuiServerSitesOrder *reverseAlphabetical();
    // Rebuilds the usage and proximity orders from current data.
    static QList<GuiServerSitesOrder *> availableOrders();

    void save(QSettings &settings) const;
    // An unknown label (for example one stored in another language) gives Custom First.
    static GuiServerSitesOrder *load(QSettings &settings);

    static StrongOrder getDedicatedIpStrongOrder();
    static StrongOrder getPinnedIpStrongOrder();
    // By English country name followed by city, case-sensitive.
    static StrongOrder getAlphabeticalStrongOrder();
    static StrongOrder getReversalAlphabeticalStrongOrder();
    static StrongOrder getUsageFrecuencyStrongOrder(const UserStatistics::Map &usage);
    static StrongOrder getProximityStrongOrder(const GeoLocation &from);

protected:
    explicit GuiServerSitesOrder(const QList<StrongOrder> &strongOrders = {})
        : strongOrders(strongOrders)
    {
    }
    // The orders live until the process ends and are never deleted by holders.
    ~GuiServerSitesOrder() = default;

    QList<StrongOrder> strongOrders;
};

class UsageFrecuencyOrder : public GuiServerSitesOrder {
public:
    QString displayName() const override;
    bool isAvailable() const override { return true; }
    int typeId() const override { return 3; }

    // Most used first, from a copy of the current usage counts.
    static UsageFrecuencyOrder *instance();

private:
    UsageFrecuencyOrder() = default;
};

class ProximityOrder : public GuiServerSitesOrder {
public:
    QString displayName() const override;
    // Only once the user's location is known.
    bool isAvailable() const override;
    int typeId() const override { return 4; }

    // Nearest first, measured from the stored location.
    static ProximityOrder *instance();

private:
    ProximityOrder() = default;
};
