/*
 * Passes one release or abort on to the parent Remote. The active flag is cleared before that
 * call, so a slot run by the resulting signal cannot end the lock twice.
 */
#include "serverlist/RemoteLock.h"

#include "serverlist/Remote.h"

#include <QDebug>

RemoteLock::RemoteLock(Remote *remote) : QObject(remote) { }

Remote *RemoteLock::remote() const
{
    return static_cast<Remote *>(parent());
}

void RemoteLock::abort()
{
    if (!m_active) {
        qDebug() << "RemoteLock was already aborted or released";
        return;
    }
    m_active = false;
    remote()->abortLock();
}

void RemoteLock::release()
{
    if (!m_active) {
        qDebug() << "RemoteLock was already aborted or released";
        return;
    }
    m_active = false;
    remote()->releaseLock();
}
