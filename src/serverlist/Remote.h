#pragma once

#include "serverlist/LockCount.h"

#include <QObject>
#include <QString>

class RemoteLock;

// The server a tunnel is about to use (host, port, protocol text), held open
// while lifecycle handlers may still rewrite it. Every handler that needs time
// takes a lock; once the last lock is gone the remote emits release(), or
// abort() when any lock was aborted. Made without a parent; its owner deletes it.
class Remote : public QObject {
    Q_OBJECT

public:
    Remote(const QString &host, int port, const QString &protocol);
    // No server known: "SERVERNOTFOUND", port 0, "UNDEFINED".
    Remote();
    ~Remote() override;

    QString host() const { return m_host; }
    int port() const { return m_port; }
    QString protocol() const { return m_protocol; }
    // Some setter changed a value since construction; never cleared.
    bool isModified() const { return m_modified; }

    // A changed value marks the remote modified; an equal one changes nothing.
    void setHost(const QString &host);
    void setPort(int port);
    void setProtocol(const QString &protocol);

    // A new lock owned by this remote.
    RemoteLock *lock();
    // Called by RemoteLock only.
    void releaseLock();
    void abortLock();

signals:
    void abort();
    void release();

private:
    void markModified() { m_modified = true; }

    QString m_host;
    int m_port;
    QString m_protocol;
    bool m_modified = false;
    LockCount m_locks;
};
