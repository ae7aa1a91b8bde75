#pragma once

#include "events/NullHandler.h"

#include <QString>

class IpPoolList;

// Keeps the remote on the pool list's address, which a pinned address leads.
class PinnedIPHandler : public NullHandler {
public:
    PinnedIPHandler(const QString &serverSiteId, IpPoolList &pools);

    void onOpenVpnPrepareArguments(AbstractVpnCommand &command) override;
    void onRemote(Remote &remote) override;

private:
    QString m_serverSiteId;
    IpPoolList &m_pools;
};
