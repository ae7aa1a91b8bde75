/*
 * Builds the orders of the server list from small three-way comparisons and stores the picked
 * order by its label. Each order is a function-local static, created on first use and handed out
 * by pointer. The comparator walks the order's list until one comparison decides, so their
 * sequence in the list is their priority, and an alphabetical one stands last to settle ties. The
 * usage and proximity orders replace their lists on each instance() call, which is how they pick
 * up new data.
 */
#include "settings/GuiServerSitesOrder.h"

#include "model/CountryCode.h"
#include "model/ServerSiteDetails.h"
#include "settings/GuiSettings.h"
#include "settings/setIfChanged.h"

#include <QCoreApplication>
#include <QSettings>

#include <cmath>
#include <limits>

namespace {

const QString orderKey = QStringLiteral("serversitesorder");

QString translated(const char *label)
{
    // The context has to equal the one in the QT_TRANSLATE_NOOP marks below; with another, no
    // translation is found and the English label comes back.
    return QCoreApplication::translate("QObject", label);
}

template<typename T> int threeWay(const T &a, const T &b)
{
    if (a < b)
        return -1;
    if (b < a)
        return 1;
    return 0;
}

// A site with the property comes first.
int firstWith(bool a, bool b)
{
    // false sorts before true, so both flags are negated: with a set and b not, this compares
    // false with true and gives -1, which puts a first.
    return threeWay(!a, !b);
}

QString sortText(const ServerSiteDetails &site)
{
    // Country and city form one text: "GermanyBerlin" sorts before "GermanyFrankfurt", and the
    // city matters only once the country names are equal.
    return CountryCode::lookup(site.countryCode())->name() + site.city();
}

// The orders that never change differ only in their comparisons and label.
class FixedOrder final : public GuiServerSitesOrder {
public:
    FixedOrder(const QList<StrongOrder> &orders, const char *label, int typeId)
        : GuiServerSitesOrder(orders), m_label(label), m_typeId(typeId)
    {
    }
    // Translated on each call, so the label follows a change of language while the object stays
    // the same.
    QString displayName() const override { return translated(m_label); }
    bool isAvailable() const override { return true; }
    int typeId() const override { return m_typeId; }

private:
    const char *const m_label;
    const int m_typeId;
};

} // namespace

GuiServerSitesOrder::Comparator GuiServerSitesOrder::getComparator() const
{
    // Capturing the bare pointer is enough because the orders live until the process ends. The
    // loop reads the member list in place, so instance() must not replace that list while a sort
    // is running.
    return [this](const ServerSiteDetails &a, const ServerSiteDetails &b) {
        for (const StrongOrder &order : strongOrders) {
            const int result = order(a, b);
            if (result != 0)
                return result < 0;
        }
        // Sites that no comparison tells apart are equivalent; answering true here would claim
        // that each comes before the other, which std::sort does not allow.
        return false;
    };
}

GuiServerSitesOrder *GuiServerSitesOrder::customFirst()
{
    // A dedicated site precedes a pinned one whatever their countries, and the name decides only
    // between sites that agree in both flags.
    static FixedOrder order(
        { getDedicatedIpStrongOrder(), getPinnedIpStrongOrder(), getAlphabeticalStrongOrder() },
        QT_TRANSLATE_NOOP("QObject", "Custom First"), 0);
    return &order;
}

GuiServerSitesOrder *GuiServerSitesOrder::alphabetical()
{
    static FixedOrder order(
        { getAlphabeticalStrongOrder() }, QT_TRANSLATE_NOOP("QObject", "Alphabetical"), 1);
    return &order;
}

GuiServerSitesOrder *GuiServerSitesOrder::reverseAlphabetical()
{
    static FixedOrder order(
        { getReversalAlphabeticalStrongOrder() }, QT_TRANSLATE_NOOP("QObject", "Reverse Alph."), 2);
    return &order;
}

QList<GuiServerSitesOrder *> GuiServerSitesOrder::availableOrders()
{
    // Proximity is listed even while no location is known; its isAvailable() tells whether it can
    // be used.
    return { customFirst(), alphabetical(), reverseAlphabetical(), UsageFrecuencyOrder::instance(),
        ProximityOrder::instance() };
}

void GuiServerSitesOrder::save(QSettings &settings) const
{
    setIfChanged(settings, orderKey, displayName());
}

GuiServerSitesOrder *GuiServerSitesOrder::load(QSettings &settings)
{
    const QString label = settings.value(orderKey, QString()).toString();
    // Because the search goes through availableOrders(), each load also rebuilds the usage and
    // proximity lists, whichever order is returned.
    for (GuiServerSitesOrder *order : availableOrders()) {
        if (order->displayName() == label)
            return order;
    }
    return customFirst();
}

GuiServerSitesOrder::StrongOrder GuiServerSitesOrder::getDedicatedIpStrongOrder()
{
    return [](const ServerSiteDetails &a, const ServerSiteDetails &b) {
        return firstWith(a.isDedicatedIp(), b.isDedicatedIp());
    };
}

GuiServerSitesOrder::StrongOrder GuiServerSitesOrder::getPinnedIpStrongOrder()
{
    return [](const ServerSiteDetails &a, const ServerSiteDetails &b) {
        return firstWith(a.hasPinnedIp(), b.hasPinnedIp());
    };
}

GuiServerSitesOrder::StrongOrder GuiServerSitesOrder::getAlphabeticalStrongOrder()
{
    return [](const ServerSiteDetails &a, const ServerSiteDetails &b) {
        return threeWay(sortText(a), sortText(b));
    };
}

GuiServerSitesOrder::StrongOrder GuiServerSitesOrder::getReversalAlphabeticalStrongOrder()
{
    return [](const ServerSiteDetails &a, const ServerSiteDetails &b) {
        // Swapping the arguments reverses the order and still gives 0 for equal texts.
        return threeWay(sortText(b), sortText(a));
    };
}

GuiServerSitesOrder::StrongOrder GuiServerSitesOrder::getUsageFrecuencyStrongOrder(
    const UserStatistics::Map &usage)
{
    return [usage](const ServerSiteDetails &a, const ServerSiteDetails &b) {
        // The second site's count is passed first so that the larger count wins: 7 uses for a and
        // 2 for b compare 2 with 7 and give -1. A site without a count is taken as 0.
        return threeWay(usage.value(b.serverSiteId(), 0u), usage.value(a.serverSiteId(), 0u));
    };
}

GuiServerSitesOrder::StrongOrder GuiServerSitesOrder::getProximityStrongOrder(
    const GeoLocation &from)
{
    return [from](const ServerSiteDetails &a, const ServerSiteDetails &b) {
        // A distance that is not a number (from a corrupt stored location, or
        // rounding at the antipode) counts as farthest, so that the order stays
        // a strict weak ordering: NaN compares neither less nor greater.
        const auto distance = [&from](const ServerSiteDetails &site) {
            const double d = from.distanceTo(site.geoLocation());
            // Two such sites tie at infinity, so the comparison gives 0 and the next one in the
            // list decides.
            return std::isnan(d) ? std::numeric_limits<double>::infinity() : d;
        };
        return threeWay(distance(a), distance(b));
    };
}

QString UsageFrecuencyOrder::displayName() const
{
    return translated(QT_TRANSLATE_NOOP("QObject", "Usage"));
}

UsageFrecuencyOrder *UsageFrecuencyOrder::instance()
{
    static UsageFrecuencyOrder order;
    // Sites with equal counts, such as two that were never used, fall through to the alphabetical
    // comparison.
    order.strongOrders = { getUsageFrecuencyStrongOrder(UserStatistics::instance()),
        getAlphabeticalStrongOrder() };
    return &order;
}

QString ProximityOrder::displayName() const
{
    return translated(QT_TRANSLATE_NOOP("QObject", "Proximity"));
}

bool ProximityOrder::isAvailable() const
{
    return GuiSettings().hasMyLocation();
}

ProximityOrder *ProximityOrder::instance()
{
    static ProximityOrder order;
    // The location is read now and copied into the comparison. A location stored later takes
    // effect at the next call, and then also for comparators handed out before.
    order.strongOrders
        = { getProximityStrongOrder(GuiSettings().myLocation()), getAlphabeticalStrongOrder() };
    return &order;
}
