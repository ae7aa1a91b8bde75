#pragma once

#include "protection/linux/SavedResolvConf.h"

#include <QString>

// The saved copies live in the user's settings file, yet root writes them
// back to /etc. Only what a resolver file can hold is written back: at most
// 64 KiB of empty, comment, "nameserver", "search", "domain", "options" and
// "sortlist" lines; or a link whose target has no line break and lies where
// only root can change it: every existing directory on the way to it, links
// followed, belongs to root and is writable by nobody else. A relative
// target is read against linkDirectory, as the kernel will read it.
//
// Why the record must not be restored, or an empty text when it may. Looks
// at the file system with the caller's ids: root, so no directory is hidden.
QString resolvConfRecordProblem(const ResolvConfRecord &record, const QString &linkDirectory);
