/*
 * Holds one shared handler and appends it to handler lists. registerWith() passes on whichever
 * handler is held at that moment, so install() has to come first for a list to get the
 * SigTermHandler.
 */
#include "events/SigTermHandlerHolderImpl.h"

#include "events/HandlerList.h"
#include "events/SigTermHandler.h"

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
