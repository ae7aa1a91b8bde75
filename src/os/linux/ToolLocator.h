#pragma once

#include <QString>
#include <QStringList>

// Finds system tools in fixed places only. The executable search path is never
// consulted: it comes from the invoking user and would let them choose what
// the program runs, often as root.
class ToolLocator {
public:
    // The first of the candidate paths that exists, or an empty text.
    static QString firstExisting(const QStringList &candidates);
    // The tool of that name in /bin, /sbin, /usr/bin or /usr/sbin, in that order.
    static QString find(const QString &name);
    // Those places for the name, in that order; none for a name with a "/".
    static QStringList candidates(const QString &name);

    // Where the ip tool is looked for, /sbin first.
    static QStringList ipCandidates();
};
