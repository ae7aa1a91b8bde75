/*
 * Asks the order on each call and caches nothing; the order must not be null.
 */
#include "qml/QmlGuiSorting.h"

#include "settings/GuiServerSitesOrder.h"

QmlGuiSorting::QmlGuiSorting(GuiServerSitesOrder *order) : m_order(order) { }

QString QmlGuiSorting::displayName() const
{
    return m_order->displayName();
}

bool QmlGuiSorting::valid() const
{
    return m_order->isAvailable();
}
