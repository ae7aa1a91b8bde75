/*
 * Stores the attempt's shared connection parameters for the concrete start-up class.
 */
#include "backend/VpnStartup.h"

VpnStartup::VpnStartup(const QSharedPointer<ConnectionParameters> &parameters)
    : m_parameters(parameters)
{
}
