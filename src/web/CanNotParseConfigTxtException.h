#pragma once

#include "base/AbstractException.h"

// A configuration index that is not "version*md5*url".
class CanNotParseConfigTxtException : public AbstractException {
public:
    using AbstractException::AbstractException;
};
