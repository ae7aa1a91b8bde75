#include "web/removeInstalledConfig.h"

#include <QDebug>

void removeInstalledConfig()
{
    qWarning() << "removeInstalledConfig: not built yet, nothing removed";
}
