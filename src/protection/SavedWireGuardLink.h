#pragma once

#include <QString>

// The name of the WireGuard link root made, in root's state, so that a later
// set-up or the clean-up after a crash deletes only a link of its own.
class SavedWireGuardLink {
public:
    // Empty when no link is recorded.
    static QString read();
    static void write(const QString &name);
    static void clear();
};
