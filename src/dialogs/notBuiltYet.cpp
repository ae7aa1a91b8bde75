/*
 * Writes one debug line that names the operation passed in.
 */
#include "dialogs/notBuiltYet.h"

#include <QDebug>

void notBuiltYet(const char *operation)
{
    qDebug("%s: not built yet", operation);
}
