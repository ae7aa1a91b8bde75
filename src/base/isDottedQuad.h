#pragma once

#include <QString>

// Whether a text is an IPv4 address in its full four-number form. The
// shorthand and octal forms that QHostAddress and inet_aton also take ("1",
// "10.1", "010.0.0.1" as 8.0.0.1) name another address than the one meant.
bool isDottedQuad(const QString &text);
