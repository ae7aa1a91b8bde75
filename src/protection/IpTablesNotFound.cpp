/*
 * Supplies one fixed message for either missing tool, so callers need not build it.
 */
#include "protection/IpTablesNotFound.h"

IpTablesNotFound::IpTablesNotFound()
    : m_message(QStringLiteral(
        "Error: \"iptables\" or \"ip6tables\" command not found in /sbin nor in /bin folder.\n"
        "Check the existence of \"iptables\" and \"ip6tables\" utilities and try again"))
{
}
