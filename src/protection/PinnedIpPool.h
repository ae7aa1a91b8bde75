#pragma once

#include "protection/IpPoolInterface.h"

// The address the user pinned for a site. Read from the settings at every
// call, so a change takes effect at the next question.
class PinnedIpPool : public IpPoolInterface {
public:
    explicit PinnedIpPool(const QString &serverSiteId);

    bool hasUsableIp() const override;
    QHostAddress getIp() const override;
    void reset() override { }
    QString toString() const override;

private:
    QString m_serverSiteId;
};
