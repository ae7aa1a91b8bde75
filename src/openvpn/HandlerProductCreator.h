#pragma once

#include "serverlist/StartupProductCreator.h"

// The handlers the connection parameters make: the cipher handler and the
// null handler. The start-up supports are left to the backend's creator,
// which derives from this one.
class HandlerProductCreator : public StartupProductCreator {
public:
    QSharedPointer<OpenVpnLifeCycleHandler> createCipherHandler(
        const BackendOpenVpnConfigCipher &cipherSettings, VpnStateTracker *stateTracker,
        int tunnelTypeNumber) const override;
    QSharedPointer<OpenVpnLifeCycleHandler> createNullHandler() const override;
};
