/*
 * Answers each call of the setup interface with one debug line and nothing else. No request is
 * sent and no callback is run, so a caller that waits for an outcome gets none. The arguments, the
 * password among them, are unnamed and stay out of the log.
 */
#include "protection/WireGuardApiNullImpl.h"

#include <QDebug>

void WireGuardApiNullImpl::setupConnection(const QString &, const QString &, const QString &)
{
    qDebug() << "Warning: WireGuardNullImp::setupConnection called";
}

void WireGuardApiNullImpl::setupConnectionForceDynamicIp(
    const QString &, const QString &, const QString &)
{
    qDebug() << "Warning: WireGuardNullImp::setupConnectionForceDynamicIp called";
}

void WireGuardApiNullImpl::tearDownConnection(const QString &)
{
    qDebug() << "Warning: WireGuardNullImp::tearDownConnection called";
}

void WireGuardApiNullImpl::reAuthConnect(const QString &, const QString &, const QString &)
{
    qDebug() << "Warning: WireGuardNullImp::reAuthConnect called";
}

void WireGuardApiNullImpl::setHost(const QString &)
{
    qDebug() << "Warning: WireGuardNullImp::setHost called";
}

void WireGuardApiNullImpl::setPort(int)
{
    qDebug() << "Warning: WireGuardNullImp::setPort called";
}
