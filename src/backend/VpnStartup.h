#pragma once

#include <QObject>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <functional>

class BlackHoleRouteManager;
class ConnectedState;
class ConnectionParameters;
class LifeCycleClient;
class VpnProcess;
class WebConfigSource;
class WhatIsMyIp;

// Turns one start request into a running tunnel or a refused attempt, and
// answers the engine's next process state. Runs synchronously inside the
// request; the engine connects its abort and skip signals to abort() and
// skip(), which the event loop delivers while start() pumps events.
class VpnStartup : public QObject {
    Q_OBJECT

public:
    // User name and password of the request.
    using Credentials = QPair<QString, QString>;
    // Sends a backend error (message, informative text) to the frontends.
    using ErrorSender = std::function<void(const QString &message, const QString &info)>;

    explicit VpnStartup(const QSharedPointer<ConnectionParameters> &parameters);

    // Never throws: every failure ends in an aborted state. The credentials
    // move into the connection's handlers once it gets that far.
    virtual QSharedPointer<VpnProcess> start(Credentials &credentials,
        BlackHoleRouteManager &blackHoleRoutes, ConnectedState &connectedState,
        LifeCycleClient &versionClient, WebConfigSource &configSource, WhatIsMyIp &publicIp,
        const ErrorSender &errorSender)
        = 0;

    void abort()
    {
        m_aborted = true;
        emit abortRequested();
    }
    void skip() { m_skipped = true; }

signals:
    // For a wait that runs an event loop of its own inside the start.
    void abortRequested();

protected:
    bool m_aborted = false;
    bool m_skipped = false;
    QSharedPointer<ConnectionParameters> m_parameters;
};
