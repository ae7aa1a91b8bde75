#pragma once

#include <QString>

// An IP address in its plain text form (IPv4 only as four decimal numbers
// without leading zeros) or a host name of letters, digits,
// hyphens and dots: nothing that could carry a further option or command to
// the OpenVPN proxy directive. The settings store and the settings dialog
// apply this one rule.
bool isValidProxyAddress(const QString &address);
