#pragma once

#include <QHostAddress>
#include <QPair>
#include <QString>

// An IPv4 or IPv6 network: an address and a prefix length in range for its
// family. Anything else (a null address, a negative or too long prefix)
// becomes the null address with prefix 0.
class CidrAddress {
public:
    CidrAddress(const QHostAddress &address, int prefixLength);
    CidrAddress(const QString &address, int prefixLength);
    // Address and prefix length joined by a slash.
    explicit CidrAddress(const QString &addressAndPrefix);

    QHostAddress address() const { return m_address; }
    int prefixLength() const { return m_prefixLength; }
    bool isNull() const { return m_address.isNull(); }

private:
    explicit CidrAddress(const QPair<QHostAddress, int> &subnet);
    void invalidate();

    QHostAddress m_address;
    int m_prefixLength = 0;
};
