/*
 * Creates each handler as a new shared object, returned under its base type.
 */
#include "openvpn/HandlerProductCreator.h"

#include "openvpn/CipherHandler.h"

QSharedPointer<OpenVpnLifeCycleHandler> HandlerProductCreator::createCipherHandler(
    const BackendOpenVpnConfigCipher &cipherSettings, VpnStateTracker *stateTracker,
    int tunnelTypeNumber) const
{
    // The tracker is dereferenced here, so it must not be null.
    return QSharedPointer<CipherHandler>::create(cipherSettings, *stateTracker, tunnelTypeNumber);
}

QSharedPointer<OpenVpnLifeCycleHandler> HandlerProductCreator::createNullHandler() const
{
    return QSharedPointer<NullHandler>::create();
}
