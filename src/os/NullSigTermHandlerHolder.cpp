/*
 * Does nothing on either call, leaving the handler list untouched.
 */
#include "os/NullSigTermHandlerHolder.h"

void NullSigTermHandlerHolder::install() { }

void NullSigTermHandlerHolder::registerWith(HandlerList &) { }
