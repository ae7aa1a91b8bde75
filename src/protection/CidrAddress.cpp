/*
 * Builds a network from an address and a prefix length and checks the range. The other
 * constructors delegate to the one taking a QHostAddress, so their input passes the same checks,
 * and a failed check logs a warning and leaves the null network.
 */
#include "protection/CidrAddress.h"

#include <QDebug>

CidrAddress::CidrAddress(const QHostAddress &address, int prefixLength)
    : m_address(address), m_prefixLength(prefixLength)
{
    // Tested before the sign: parseSubnet gives a null address with prefix -1 for text it cannot
    // read.
    if (m_address.isNull()) {
        m_prefixLength = 0;
    } else if (m_prefixLength < 0) {
        qWarning() << "Prefix" << m_prefixLength << " may not be negative!"
                   << ". CidrAddress is now invalid!";
        invalidate();
    }

    switch (m_address.protocol()) {
    case QAbstractSocket::IPv4Protocol:
    case QAbstractSocket::IPv6Protocol: {
        // The limit itself is allowed: /32 passes for IPv4, /33 does not.
        const int longest = m_address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
        if (m_prefixLength > longest) {
            qWarning() << "Prefix" << m_prefixLength << " is to long for " << m_address
                       << ". CidrAddress is now invalid!";
            invalidate();
        }
        break;
    }
    default:
        qWarning() << "Unknown network protocol" << m_address.protocol() << "in" << m_address
                   << ". CidrAddress is now invalid!";
        invalidate();
        break;
    }
}

CidrAddress::CidrAddress(const QString &address, int prefixLength)
    : CidrAddress(QHostAddress(address), prefixLength)
{
}

CidrAddress::CidrAddress(const QString &addressAndPrefix)
    : CidrAddress(QHostAddress::parseSubnet(addressAndPrefix))
{
}

CidrAddress::CidrAddress(const QPair<QHostAddress, int> &subnet)
    : CidrAddress(subnet.first, subnet.second)
{
}

void CidrAddress::invalidate()
{
    m_address.clear();
    m_prefixLength = 0;
}
