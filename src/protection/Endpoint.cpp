/*
 * Builds endpoints from parts or text and turns unusable input into the empty endpoint. The
 * constructors with arguments end in the address-and-port one, which normalises.
 */
#include "protection/Endpoint.h"

#include <QDebug>

Endpoint::Endpoint() = default;

Endpoint::Endpoint(const QHostAddress &address, int port) : m_address(address), m_port(port)
{
    if (m_address.isNull()) {
        m_port = 0;
    } else if (m_port < 0) {
        qWarning() << "Port" << m_port << " may not be negative!"
                   << ". Endpoint is now invalid!";
        m_address.clear();
        m_port = 0;
    }
}

Endpoint::Endpoint(const QString &host, int port) : Endpoint(QHostAddress(host), port) { }

Endpoint::Endpoint(const QString &hostAndPort)
{
    // For "[2001:db8::1]:443" the last colon gives port 443 and, without brackets, host
    // 2001:db8::1.
    const int colon = hostAndPort.lastIndexOf(QLatin1Char(':'));
    bool isNumber = false;
    const int port = colon < 0 ? 0 : hostAndPort.mid(colon + 1).toInt(&isNumber, 10);
    if (!isNumber) {
        qWarning() << "Skipping invalid Endpoint" << hostAndPort;
        // The members keep their defaults here: null address, port 0.
        return;
    }
    QString host = hostAndPort.left(colon);
    host.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    *this = Endpoint(host, port);
}
