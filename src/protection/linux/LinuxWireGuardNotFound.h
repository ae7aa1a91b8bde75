#pragma once

#include "model/WireGuardException.h"

// The WireGuard tool is not installed where the program looks for it.
class LinuxWireGuardNotFound : public WireGuardException {
public:
    LinuxWireGuardNotFound()
        : WireGuardException(
            QStringLiteral("Error: \"wg\" command not found in /usr/bin folder.\n"
                           "Check the existence of the \"wg\" utility and try again"))
    {
    }
};
