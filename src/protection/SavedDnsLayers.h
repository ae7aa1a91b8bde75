#pragma once

#include <QStringList>

// The DNS stack's layer names, bottom first, as root keeps them beside the
// saved resolv.conf copies, across a reboot too: what a later start or the
// clean-up pops after a crash. Only the three layer names are read back.
class SavedDnsLayers {
public:
    static QStringList read();
    // False, with why in problem when one is given, when the new list is not
    // on record; the record keeps the list it had.
    static bool write(const QStringList &layers, QString *problem = nullptr);
};
