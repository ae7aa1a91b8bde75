#pragma once

#include "web/SemanticVersion.h"

#include <QString>

// This build's version, counted from the commits of its source (see
// cmake/BuildVersion.cmake): the text
// "v<major>.<minor>.<patch>-build.<commit count>.<serial>+g<revision>", the
// revision being seven hexadecimal digits of the commit built, and the
// Debian package's version, "<major>.<minor>.<patch>+git<commit count>.g<revision>".
class ProgramVersion {
public:
    static QString text();
    static SemanticVersion version() { return SemanticVersion::fromString(text()); }
    static QString packageVersion();
};
