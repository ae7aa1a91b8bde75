#pragma once

#include "base/AbstractException.h"

// A configuration archive that could not be installed; the installed bundle
// is left as it was.
class ConfigZipWriteException : public AbstractException {
public:
    using AbstractException::AbstractException;
};
