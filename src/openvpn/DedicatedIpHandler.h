#pragma once

#include "events/NullHandler.h"

class IpPoolList;

// A dedicated-IP connection: the command line names the address too.
class DedicatedIpHandler : public NullHandler {
public:
    explicit DedicatedIpHandler(IpPoolList &pools);

    void onOpenVpnPrepareArguments(AbstractVpnCommand &command) override;
    void onRemote(Remote &remote) override;

private:
    IpPoolList &m_pools;
};
