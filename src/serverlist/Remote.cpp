/*
 * Holds a server's host, port and protocol, and tells listeners when the last lock on them is
 * gone. lock() counts a hold before it creates the RemoteLock, which later reports back through
 * releaseLock() or abortLock(). Both end in releaseLock(), where the outcome from LockCount picks
 * the signal, if one is due.
 */
#include "serverlist/Remote.h"

#include "serverlist/RemoteLock.h"

#include <QDebug>

Remote::Remote(const QString &host, int port, const QString &protocol)
    : m_host(host), m_port(port), m_protocol(protocol)
{
    qDebug() << "Remote object created";
}

Remote::Remote()
    : m_host(QStringLiteral("SERVERNOTFOUND")), m_port(0), m_protocol(QStringLiteral("UNDEFINED"))
{
    qDebug() << "Invalid Remote object created";
}

Remote::~Remote()
{
    qDebug() << "Remote object destroyed";
}

void Remote::setHost(const QString &host)
{
    if (host == m_host)
        return;
    m_host = host;
    markModified();
}

void Remote::setPort(int port)
{
    if (port == m_port)
        return;
    m_port = port;
    markModified();
}

void Remote::setProtocol(const QString &protocol)
{
    if (protocol == m_protocol)
        return;
    m_protocol = protocol;
    markModified();
}

RemoteLock *Remote::lock()
{
    qDebug() << "Remote: creating a new RemoteLock";
    m_locks.take();
    return new RemoteLock(this);
}

void Remote::releaseLock()
{
    qDebug() << "Remote: releasing a RemoteLock";
    const LockCount::Outcome outcome = m_locks.release();
    if (outcome == LockCount::Outcome::Abort)
        emit abort();
    else if (outcome == LockCount::Outcome::Release)
        emit release();
}

void Remote::abortLock()
{
    // The request must be recorded before the release: this may be the last lock, and
    // releaseLock() acts on the outcome at once.
    m_locks.requestAbort();
    qDebug() << "Remote: aborting a RemoteLock";
    releaseLock();
}
