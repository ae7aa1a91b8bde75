#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

enum IpPoolType {
    POOL_LIST = 0,
    LOCAL_LOOKUP = 1,
    STATIC_IP = 2,
    PINNED_STATIC_IP = 3,
    DEDICATED_STATIC_IP = 4,
};

// A source of the address a tunnel connects to. Only reset() changes which
// address a pool offers; getIp() gives the same answer until the next reset.
class IpPoolInterface {
public:
    explicit IpPoolInterface(IpPoolType type) : m_type(type) { }
    virtual ~IpPoolInterface() = default;

    virtual bool hasUsableIp() const = 0;
    // A null address when the pool has none.
    virtual QHostAddress getIp() const = 0;
    // Prepares the pool for a new series of attempts.
    virtual void reset() = 0;
    virtual QString toString() const = 0;

    int type() const { return m_type; }
    QString typeName() const { return typeName(m_type); }
    // "UNKNOWN" for a value outside the pool types.
    static QString typeName(int type);

protected:
    // The text of a pool that offers one of a list of addresses.
    QString addressListText(const QList<QHostAddress> &addresses, int firstIndex) const;

private:
    int m_type;
};

// Null and wildcard addresses cannot be connected to; loopback, private and
// IPv6 addresses can.
bool isUsableIpAddress(const QHostAddress &address);
