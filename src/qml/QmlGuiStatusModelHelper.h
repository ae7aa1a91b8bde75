#pragma once

#include <QSharedPointer>
#include <QtGlobal>

class ConnectedState;
class ConnectionParameters;

// Fills the status screen from the connection's state and traffic.
class QmlGuiStatusModelHelper {
public:
    void showConnectingServer(const QSharedPointer<ConnectionParameters> &parameters);
    void vpnConnectionState(const ConnectedState &state);
    void byteCount(quint64 bytesReceived, quint64 bytesSent);
};
