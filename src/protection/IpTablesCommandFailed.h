#pragma once

#include "base/AbstractException.h"

// Thrown by a firewall guard whose rules could not all be installed, after it
// has taken out what it did install. The message names the command and what
// the tool said.
class IpTablesCommandFailed : public AbstractException {
public:
    using AbstractException::AbstractException;
};
