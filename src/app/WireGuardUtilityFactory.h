#pragma once

#include "protection/WireGuardUtility.h"

#include <QSharedPointer>

// A new wrapper of the WireGuard tool; throws LinuxWireGuardNotFound when the
// tool is missing. The pointer deletes the object as its concrete type.
QSharedPointer<WireGuardUtility> createWireGuardUtility();
