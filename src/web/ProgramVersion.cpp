#include "web/ProgramVersion.h"

QString ProgramVersion::text()
{
    return QStringLiteral(KELVORAN_VERSION_TEXT);
}
