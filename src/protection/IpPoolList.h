#pragma once

#include "protection/IpPoolInterface.h"

#include <QList>
#include <QSharedPointer>

// Tries its members in order: the first one with a usable address answers.
class IpPoolList : public IpPoolInterface {
public:
    IpPoolList() : IpPoolInterface(POOL_LIST) { }

    void prepend(const QSharedPointer<IpPoolInterface> &pool) { m_members.prepend(pool); }
    void append(const QSharedPointer<IpPoolInterface> &pool) { m_members.append(pool); }
    void clear() { m_members.clear(); }

    bool hasUsableIp() const override;
    QHostAddress getIp() const override;
    void reset() override;
    QString toString() const override;

protected:
    QList<QSharedPointer<IpPoolInterface>> m_members;
};
