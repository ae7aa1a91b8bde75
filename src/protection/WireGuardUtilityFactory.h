#pragma once

#include "protection/WireGuardUtility.h"

#include <QSharedPointer>
#include <functional>

// A new wrapper of the WireGuard tool; throws LinuxWireGuardNotFound when the
// tool is missing. The pointer deletes the object as its concrete type.
QSharedPointer<WireGuardUtility> createWireGuardUtility();

// A new WireGuard private key from the tool, as the settings store makes one
// when none is stored (BackendSettings::setWireGuardKeyGenerator). Empty, with
// a log line, when the tool is missing or fails; it never throws.
QString generateWireGuardPrivateKey(
    const std::function<QSharedPointer<WireGuardUtility>()> &create = createWireGuardUtility);
