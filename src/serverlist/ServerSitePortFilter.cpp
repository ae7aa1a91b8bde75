/*
 * Makes port filters, applies them to OpenVPN options and lists the choices an editor can offer.
 * Values pass through checkedPort, whose exception availablePortFilters catches, so one unusable
 * port costs only its own entry.
 */
#include "serverlist/ServerSitePortFilter.h"

#include <QDebug>
#include <algorithm>

namespace {

// The variable exists for its initializer, which registers the type under this name during static
// initialization.
[[maybe_unused]] const int registered
    = qRegisterMetaType<ServerSitePortFilter>("ServerSitePortFilter");

} // namespace

void ServerSitePortFilter::filter(QList<OpenVpnConfigCipher> &options) const
{
    // Needed because the comparison below would otherwise look for port 0 and remove every option
    // on a real port.
    if (isAny())
        return;
    options.erase(std::remove_if(options.begin(), options.end(),
                      [this](const OpenVpnConfigCipher &option) {
                          return static_cast<unsigned>(option.port()) != m_port;
                      }),
        options.end());
}

ServerSitePortFilter anyPort()
{
    return ServerSitePortFilter();
}

ServerSitePortFilter checkedPort(unsigned value)
{
    if (value > 65535)
        throw ServerSitePortFilterException(
            QStringLiteral("Wrong port detected: ") + QString::number(value));
    return ServerSitePortFilter(value);
}

QString portToString(const ServerSitePortFilter &filter)
{
    return filter.isAny() ? QStringLiteral("Any") : QString::number(filter.port());
}

QList<ServerSitePortFilter> availablePortFilters(const QList<OpenVpnConfigCipher> &options)
{
    QList<int> ports = cipherOptionPorts(options);
    // std::unique drops only equal neighbours, so the sort must come first: 443, 1194, 443 becomes
    // 443, 443, 1194 and then 443, 1194.
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());

    QList<ServerSitePortFilter> filters { anyPort() };
    for (int port : ports) {
        try {
            // A negative port wraps to a large unsigned value, -1 to 4294967295, and so fails the
            // same upper limit.
            filters.append(checkedPort(static_cast<unsigned>(port)));
        } catch (const ServerSitePortFilterException &error) {
            qDebug() << "ServerSitePortFilter could not be created: " << error.message();
        }
    }
    return filters;
}
