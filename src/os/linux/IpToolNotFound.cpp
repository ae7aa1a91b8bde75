/*
 * Holds the fixed text that message() returns; what() is not overridden.
 */
#include "os/linux/IpToolNotFound.h"

IpToolNotFound::IpToolNotFound()
    : m_message(QStringLiteral("Error: \"ip\" command not found in /sbin nor in /bin folder.\n"
                               "Check the existence of the \"ip\" utility and try again"))
{
}
