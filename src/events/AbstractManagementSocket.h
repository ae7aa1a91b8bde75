#pragma once

#include <QObject>
#include <QString>

// The driver of one tunnel, as the backend starts, watches, stops and feeds
// it. A driver raises every lifecycle event on the one handler list it was
// given, synchronously; onOpenVpnTerminated comes once per run, last. Made
// without a parent and held by a shared pointer that deletes it with
// deleteLater, since it may be released from inside one of its own events.
class AbstractManagementSocket : public QObject {
    Q_OBJECT

public:
    virtual void startVPN() = 0;
    // While the tunnel program runs.
    virtual bool isRunning() const = 0;

public slots:
    // An orderly end while the control connection is up, else an immediate
    // one; callable at any time, also from inside an event.
    virtual void sendSigTerm() = 0;
    // The answer to onPasswordRequest.
    virtual void sendUsernamePassword(const QString &username, const QString &password) = 0;
};
