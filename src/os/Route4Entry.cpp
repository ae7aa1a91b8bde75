/*
 * Holds one route as plain values, with tests for validity and for being a default route, a text
 * form for the log and a comparison of all fields.
 */
#include "os/Route4Entry.h"

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

Route4Entry::Route4Entry(const QString &iface, const QHostAddress &destination, quint32 mask,
    const QHostAddress &gateway, quint32 metric, bool wasCloned)
    : m_iface(iface),
      m_destination(destination),
      m_mask(mask),
      m_gateway(gateway),
      m_metric(metric),
      m_wasCloned(wasCloned)
{
}

bool Route4Entry::isValid() const
{
    // The destination alone decides; an entry with a real destination but no interface or gateway
    // is valid.
    return !m_destination.isNull();
}

bool Route4Entry::isDefaultRoute() const
{
    return isValid() && m_destination == QHostAddress(QHostAddress::AnyIPv4) && m_mask == 0;
}

QString Route4Entry::toString() const
{
    // QHostAddress takes the mask in host order, so 0xFFFFFF00 prints as 255.255.255.0.
    return QStringLiteral("Route4Entry[isValid=%1, iface=%2, destination=%3, mask=%4, gateway=%5, "
                          "metric=%6, wasCloned=%7]")
        .arg(boolText(isValid()), m_iface, m_destination.toString(),
            QHostAddress(m_mask).toString(), m_gateway.toString(), QString::number(m_metric),
            boolText(m_wasCloned));
}

bool Route4Entry::operator==(const Route4Entry &other) const
{
    return m_iface == other.m_iface && m_destination == other.m_destination
        && m_mask == other.m_mask && m_gateway == other.m_gateway && m_metric == other.m_metric
        && m_wasCloned == other.m_wasCloned;
}
