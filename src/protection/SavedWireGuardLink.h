#pragma once

#include <QString>

// The name of the WireGuard link root made, in root's state, so that a later
// set-up or the clean-up after a crash deletes only a link of its own.
class SavedWireGuardLink {
public:
    // Empty when no link is recorded.
    static QString read();
    // False, with why, when the name is not on record.
    static bool write(const QString &name, QString *problem = nullptr);
    static void clear();
};
