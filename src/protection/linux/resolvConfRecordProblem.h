#pragma once

#include "protection/linux/SavedResolvConf.h"

#include <QString>

// Root writes a saved copy back to /etc: a file or a missing file as root
// saw it, and a link only to a resolver's file: the link's target, read
// against linkDirectory as the kernel will read it and followed to its end,
// must be a regular file named like "resolv.conf" in one of the directories
// resolver services keep it in, each directory on the way root's alone.
// Anything else (a link to a secret, to a device, to where a user writes)
// is refused.
//
// Why the record must not be restored, or an empty text when it may. Looks
// at the file system with the caller's ids: root, so no directory is hidden.
QString resolvConfRecordProblem(const ResolvConfRecord &record, const QString &linkDirectory);
