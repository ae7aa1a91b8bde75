#pragma once

#include <QString>

// "DTLSv1.2" gives "v1.2"; a text that does not begin with "DTLSv" gives "".
QString dtlsVersionNumber(const QString &cipherText);
