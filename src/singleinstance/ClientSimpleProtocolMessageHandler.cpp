/*
 * Sends the own client's hello and turns the server's lines into one decision. beginProtocol()
 * runs once the socket is connected, handleMessage() and endProtocol() run from socket signals,
 * and waitForFirstInstanceMessage() polls the two flags they set.
 */
#include "singleinstance/ClientSimpleProtocolMessageHandler.h"

#include "singleinstance/VpnBackendAbstractClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QThread>

ClientSimpleProtocolMessageHandler::ClientSimpleProtocolMessageHandler(
    VpnBackendAbstractClient *client)
    : m_client(client)
{
}

void ClientSimpleProtocolMessageHandler::beginProtocol()
{
    // The identity tells the server that this connection, and no early
    // connection of a second start, is the instance's own client.
    m_client->sendMessage(QStringLiteral(">HELLO FROM CLIENT ") + m_client->identity());
}

// A connection lost before an answer counts as a refusal and also ends the wait.
void ClientSimpleProtocolMessageHandler::endProtocol()
{
    setFirstInstance(false);
}

void ClientSimpleProtocolMessageHandler::handleMessage(const QString &line)
{
    qDebug().noquote() << QStringLiteral("Message from server: ") + line;
    // Other lines, such as ">HELLO FROM SERVER" and ">BYE", are logged and leave the wait running.
    if (line.startsWith(QLatin1String(">FIRST_INSTANCE"))) {
        qDebug("First Instance - proceeding...");
        setFirstInstance(true);
    } else if (line.startsWith(QLatin1String(">SHUTDOWN_MULTIPLE_INSTANCES"))) {
        setFirstInstance(false);
    }
}

void ClientSimpleProtocolMessageHandler::setFirstInstance(bool firstInstance)
{
    m_firstInstance = firstInstance;
    m_answered = true;
}

bool ClientSimpleProtocolMessageHandler::waitForFirstInstanceMessage(
    const NegotiationTimeouts &timeouts)
{
    const QDeadlineTimer deadline(timeouts.answerWaitMs);
    for (;;) {
        if (m_answered)
            return m_firstInstance;
        // Tested after m_answered, so an answer handled in the last slice still counts.
        if (deadline.hasExpired()) {
            qDebug("Warning: First Instance Message not received");
            return m_firstInstance;
        }
        // Server and client live in the same thread, so without this the server could not read the
        // hello and no answer would arrive.
        QCoreApplication::processEvents(QEventLoop::AllEvents, timeouts.sliceMs);
        if (!m_answered)
            QThread::msleep(timeouts.sliceMs);
    }
}
