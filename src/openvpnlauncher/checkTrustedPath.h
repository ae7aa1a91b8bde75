#pragma once

#include "LauncherRefusal.h"

#include <string>

// Refuses a file that root is about to run when it, or any directory above
// it, is not owned by root or is writable by group or others: whoever could
// change them could change what runs as root. Both the path as given and the
// file it finally names are checked.
MaybeRefusal checkTrustedPath(const std::string &path);
