/*
 * Builds the fixed text at construction; catchers read it through message(), since what() is not
 * overridden.
 */
#include "os/ResolveCtlNotFound.h"

ResolveCtlNotFound::ResolveCtlNotFound()
    : m_message(QStringLiteral(
        "Error: \"resolvectl\" command not found in /sbin nor in /bin folder.\n"
        "Check that your system support \"Systemd\" and that \"systemd-resolved\" service is "
        "active."))
{
}
