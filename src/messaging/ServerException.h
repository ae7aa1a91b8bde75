#pragma once

#include "base/AbstractException.h"

// A transport server that cannot serve: it could not listen, or could not
// publish what its clients need to be let in.
class ServerException : public AbstractException {
public:
    using AbstractException::AbstractException;
};
