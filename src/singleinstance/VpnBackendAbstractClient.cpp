/*
 * Holds what a client needs whatever its transport: the socket name, the identity and the handler
 * that received lines go to.
 */
#include "singleinstance/VpnBackendAbstractClient.h"

#include "singleinstance/AbstractProtocolMessageHandler.h"
#include "singleinstance/SingleInstanceServerName.h"

#include <QDebug>

// The name is computed once, here, so the application name must be set before a client is
// constructed. It is empty when there is no private directory.
VpnBackendAbstractClient::VpnBackendAbstractClient(const QString &identity, QObject *parent)
    : QObject(parent), m_serverName(singleInstanceServerName()), m_identity(identity)
{
}

void VpnBackendAbstractClient::quit()
{
    // Ends nothing by itself; whoever is connected to the signal decides what follows.
    emit quitApplication();
}

QString VpnBackendAbstractClient::serverName() const
{
    return m_serverName;
}

QString VpnBackendAbstractClient::identity() const
{
    return m_identity;
}

void VpnBackendAbstractClient::setMessageHandler(
    const QSharedPointer<AbstractProtocolMessageHandler> &handler)
{
    m_messageHandler = handler;
}

void VpnBackendAbstractClient::handleServerMessage(const QString &line)
{
    if (m_messageHandler)
        m_messageHandler->handleMessage(line);
    else
        qDebug("Error: Message Handler is Null");
}
