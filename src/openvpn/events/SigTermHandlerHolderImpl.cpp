/*
 * Holds a plain base handler until install() replaces it; registerWith appends whichever is held
 * at that moment, so install() must come first.
 */
#include "openvpn/events/SigTermHandlerHolderImpl.h"

#include "openvpn/events/HandlerList.h"
#include "openvpn/events/SigTermHandler.h"

SigTermHandlerHolderImpl::SigTermHandlerHolderImpl()
    : m_sigTermHandler(QSharedPointer<AbstractSigTermHandler>::create())
{
}

void SigTermHandlerHolderImpl::install()
{
    m_sigTermHandler = QSharedPointer<SigTermHandler>::create();
}

void SigTermHandlerHolderImpl::registerWith(HandlerList &handlers)
{
    handlers.append(m_sigTermHandler);
}
