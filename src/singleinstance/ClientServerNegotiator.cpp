/*
 * Decides at startup whether this process may run as the first instance. serverNegotiation() comes
 * first, as it starts the server that clientNegotiation() then connects to. The client's handler
 * records the answer while events are processed. Server and client are given the same m_identity.
 */
#include "singleinstance/ClientServerNegotiator.h"

#include "base/RunnableException.h"
#include "singleinstance/ClientSimpleProtocolMessageHandler.h"

#include <QDebug>
#include <QRandomGenerator>

namespace {

QString newIdentity()
{
    // Four 32-bit words are 16 bytes and give 32 hex digits: no space, newline or NUL that framing
    // or trimming could remove.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

} // namespace

// The static cast holds because this factory's client handlers are of exactly that type. m_client
// keeps a second reference to the handler.
ClientServerNegotiator::ClientServerNegotiator(const NegotiationTimeouts &timeouts, QObject *parent)
    : QObject(parent),
      m_identity(newIdentity()),
      m_timeouts(timeouts),
      m_client(m_identity, timeouts),
      m_server(&m_handlerFactory, m_identity, timeouts),
      m_clientHandler(m_handlerFactory.createClientHandler(&m_client)
                          .staticCast<ClientSimpleProtocolMessageHandler>())
{
}

ClientServerNegotiator::~ClientServerNegotiator()
{
    m_clientHandler.reset();
}

bool ClientServerNegotiator::serverNegotiation()
{
    if (m_server.isServerRunning()) {
        qInfo("Another instance was found.");
        return false;
    }
    qDebug("Server was not running, start it");
    if (m_server.start()) {
        qDebug("Server is started");
        return true;
    }
    qWarning("Server could not be started");
    // Nobody answered, so this is no second instance: the user must learn
    // that the program could not start.
    throw RunnableException(
        QStringLiteral("Error: server negotiation failed. Please check the log for more details"),
        1);
}

bool ClientServerNegotiator::clientNegotiation()
{
    if (!m_client.connectToServer()) {
        qDebug("Error: client could not be connected to the server...");
        return false;
    }
    if (m_clientHandler->waitForFirstInstanceMessage(m_timeouts)) {
        // Connected only after the wait: a connection lost during the wait is reported by the
        // return value, not by exitApplication(). UniqueConnection keeps a repeated call from
        // doubling the signal.
        connect(&m_client, &VpnBackendAbstractClient::quitApplication, this,
            &ClientServerNegotiator::emitExitApplication, Qt::UniqueConnection);
        return true;
    }
    m_client.disconnectFromServer();
    qDebug("Warning: Application will not start - was it the first instance?");
    return false;
}

void ClientServerNegotiator::emitExitApplication()
{
    emit exitApplication();
}
