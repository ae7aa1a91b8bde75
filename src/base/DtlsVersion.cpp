/*
 * Requires the whole DTLSv prefix but cuts only four characters, so the v stays.
 */
#include "base/DtlsVersion.h"

QString dtlsVersionNumber(const QString &cipherText)
{
    if (!cipherText.startsWith(QLatin1String("DTLSv")))
        return QString();
    return cipherText.mid(4);
}
