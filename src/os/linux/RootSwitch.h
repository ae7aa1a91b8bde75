#pragma once

// The process keeps root only as its saved user id (the real and effective ids
// are the invoking user's), so the effective ids can be raised to 0 and
// lowered again at will. The switch is not counted: a drop always returns to
// the real ids, whatever raised them before.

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
