#pragma once

#include <QString>

// A decimal port from 1 to 65535 without sign, blanks or leading zeros, as
// the settings store and the settings dialog accept it.
bool isValidProxyPort(const QString &port);
