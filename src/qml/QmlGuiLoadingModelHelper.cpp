#include "qml/QmlGuiLoadingModelHelper.h"

#include "messaging/VpnStartupProgress.h"

#include <QDebug>

void QmlGuiLoadingModelHelper::vpnStartupProgress(const VpnStartupProgress &message)
{
    qDebug() << "QmlGuiLoadingModelHelper::vpnStartupProgress - not built yet:"
             << message.progressMessage();
}
