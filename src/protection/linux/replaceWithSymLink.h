#pragma once

#include <QString>

// Puts a new symbolic link to target at path in one step: the link is made
// under a private name beside it and renamed over whatever is there, so the
// path never goes missing and a link already at the path is replaced, not
// followed. False when that failed; the path is then untouched. The caller
// holds the ids the directory needs.
bool replaceWithSymLink(const QString &path, const QString &target);
