#pragma once

#include "protection/IpPoolInterface.h"

#include <QJsonObject>
#include <QList>

#include <functional>

// The addresses of one host name in a DNS fallback file. The file is read
// at construction and at every reset, and only then.
class DnsJsonIpPool : public IpPoolInterface {
public:
    using Loader = std::function<QJsonObject()>;

    DnsJsonIpPool(const QString &name, Loader loader);

    bool hasUsableIp() const override;
    QHostAddress getIp() const override;
    void reset() override;
    QString toString() const override;
    virtual QString name() const { return m_name; }

    void reload();

private:
    QString m_name;
    QList<QHostAddress> m_addresses;
    Loader m_loader;
    int m_firstIndex = 0;
};
