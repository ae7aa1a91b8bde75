#pragma once

#include "os/SigTermHandlerHolder.h"

// No handler: termination signals keep their default effect and no list
// hears anything. For run modes that never install the handler.
class NullSigTermHandlerHolder : public SigTermHandlerHolder {
public:
    void install() override;
    void registerWith(HandlerList &handlers) override;
};
