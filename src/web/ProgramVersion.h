#pragma once

#include "web/SemanticVersion.h"

#include <QString>

// This build's version: "v<major>.<minor>.<patch>-build.<build number>.<serial>+g<revision>",
// the revision being seven hexadecimal digits of the source the build was
// configured from.
class ProgramVersion {
public:
    static QString text();
    static SemanticVersion version() { return SemanticVersion::fromString(text()); }
};
