#include "qml/QmlGuiStatusModelHelper.h"

#include "messaging/ConnectedState.h"

#include <QDebug>

void QmlGuiStatusModelHelper::showConnectingServer(const QSharedPointer<ConnectionParameters> &)
{
    qDebug() << "QmlGuiStatusModelHelper::showConnectingServer - not built yet";
}

void QmlGuiStatusModelHelper::vpnConnectionState(const ConnectedState &state)
{
    qDebug() << "QmlGuiStatusModelHelper::vpnConnectionState - not built yet:" << state.state();
}

void QmlGuiStatusModelHelper::byteCount(quint64 bytesReceived, quint64 bytesSent)
{
    qDebug() << "QmlGuiStatusModelHelper::byteCount - not built yet:" << bytesReceived << bytesSent;
}
