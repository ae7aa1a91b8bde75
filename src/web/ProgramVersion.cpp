/*
 * Returns the version texts from BuildVersion.h, whose macros must expand to string literals for
 * QStringLiteral.
 */
#include "web/ProgramVersion.h"

#include "BuildVersion.h"

QString ProgramVersion::text()
{
    return QStringLiteral(KELVORAN_VERSION_TEXT);
}

QString ProgramVersion::packageVersion()
{
    return QStringLiteral(KELVORAN_PACKAGE_VERSION);
}
