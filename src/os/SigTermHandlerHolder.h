#pragma once

class HandlerList;

// Holds the lifecycle handler that tells the termination-signal handler which
// tunnel program to kill, and hands it out. That handler hears the events of
// the handler list, a library above this one; the OS layer holds it through
// this interface, which the lifecycle-event library implements
// (SigTermHandlerHolderImpl), so no library links upwards.
class SigTermHandlerHolder {
public:
    virtual ~SigTermHandlerHolder() = default;

    // Holds a handler that records the tunnel's process id from now on and
    // installs the signal handler; the handler held before is released.
    virtual void install() = 0;
    // Appends the held handler itself (shared, not copied) to the list.
    virtual void registerWith(HandlerList &handlers) = 0;
};
