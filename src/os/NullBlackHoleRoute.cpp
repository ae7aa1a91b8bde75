/*
 * Reports the route as inactive at all times.
 */
#include "os/NullBlackHoleRoute.h"

bool NullBlackHoleRoute::isActive() const
{
    return false;
}
