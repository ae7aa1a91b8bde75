#pragma once

#include "events/AbstractSigTermHandler.h"
#include "os/SigTermHandlerHolder.h"

#include <QSharedPointer>

// The termination-signal handler as the OS layer holds it: an
// AbstractSigTermHandler from construction, a SigTermHandler once installed.
class SigTermHandlerHolderImpl : public SigTermHandlerHolder {
public:
    SigTermHandlerHolderImpl();

    void install() override;
    void registerWith(HandlerList &handlers) override;

private:
    QSharedPointer<AbstractSigTermHandler> m_sigTermHandler;
};
