#pragma once

// The process keeps root only as its saved user id (the real and effective ids
// are the invoking user's), so the effective ids can be raised to 0 and
// lowered again at will. The switch is not counted: a drop always returns to
// the real ids, whatever raised them before.
//
// The ids change in the calling thread alone: the kernel keeps them per
// thread, and only the C library's wrappers spread a change to every thread
// (by signalling each and waiting for it). Qt's network, D-Bus, QML and pool
// threads never run as root that way. A thread created while the ids are
// raised starts with them raised, for good: nothing creates one in a raised
// section.

// Raise the effective user id, then the effective group id, to 0.
void switchToRoot();
// Set the effective group id, then the effective user id, back to the real
// ones. When that fails the process logs a critical line and ends at once.
void dropRoot();

// The same two switches without their log lines, for code that only needs
// root for one system call (starting or killing a child). The raise answers
// whether both ids are 0 now.
bool raiseEffectiveIds();
void lowerEffectiveIds();

// Root for the system calls of a scope: raised when made, lowered when gone.
// What goes wrong inside is logged after the scope, as the user: a log line
// written as root could leave a log file to root.
class RootIds {
public:
    RootIds() { raiseEffectiveIds(); }
    ~RootIds() { lowerEffectiveIds(); }
    RootIds(const RootIds &) = delete;
    RootIds &operator=(const RootIds &) = delete;
};
