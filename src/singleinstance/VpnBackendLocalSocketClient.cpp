/*
 * Connects the instance's own client over a QLocalSocket and reports when that connection is lost.
 * connectToServer() blocks while it retries, then hooks up the signals and sends the hello. From
 * then on the event loop drives reading, and a disconnection first ends the protocol and then
 * emits quitApplication().
 */
#include "singleinstance/VpnBackendLocalSocketClient.h"

#include "singleinstance/AbstractProtocolMessageHandler.h"

#include <QDebug>

VpnBackendLocalSocketClient::VpnBackendLocalSocketClient(
    const QString &identity, const NegotiationTimeouts &timeouts, QObject *parent)
    : VpnBackendAbstractClient(identity, parent), m_timeouts(timeouts)
{
}

VpnBackendLocalSocketClient::~VpnBackendLocalSocketClient()
{
    if (!m_socket)
        return;
    // Going away is no lost connection: nothing is reported any more.
    m_socket->disconnect(this);
    if (m_socket->state() == QLocalSocket::ConnectedState)
        m_socket->disconnectFromServer();
    delete m_socket;
}

bool VpnBackendLocalSocketClient::connectToServer()
{
    qDebug("Starting Client...");
    // With the defaults, 4 attempts of up to 3000 ms block for about 12 seconds at worst. Each
    // attempt uses a new socket, so no state of a failed one carries over.
    for (int attempt = 0; attempt < m_timeouts.attempts; ++attempt) {
        auto *socket = new QLocalSocket(this);
        socket->setServerName(serverName());
        socket->connectToServer(QIODevice::ReadWrite);
        if (socket->waitForConnected(m_timeouts.attemptMs)) {
            qDebug("Connection with server established");
            // Set before beginProtocol(), because sendMessage() drops the hello while m_socket is
            // null.
            m_socket = socket;
            // Signals are connected only once the attempt has succeeded, so a failed one cannot
            // trigger onSocketDisconnected() and with it a quit.
            connect(socket, &QLocalSocket::readyRead, this,
                &VpnBackendLocalSocketClient::readDataFromLocalSocket);
            connect(socket, &QLocalSocket::errorOccurred, this,
                &VpnBackendLocalSocketClient::manageError);
            connect(socket, &QLocalSocket::disconnected, this,
                &VpnBackendLocalSocketClient::onSocketDisconnected);
            if (m_messageHandler)
                m_messageHandler->beginProtocol();
            else
                qDebug("Error: Message Handler is Null");
            return true;
        }
        // Read before the socket is deleted, as the switch below still needs it.
        const QLocalSocket::LocalSocketError error = socket->error();
        qDebug().noquote() << QStringLiteral("Connection with server failed - Error: ")
                + QString::number(error) + QStringLiteral(" - ErrorString: ")
                + socket->errorString();
        delete socket;
        // A refusal or timeout may pass, so these are retried. A missing socket or missing
        // permission ends the attempts at once.
        switch (error) {
        case QLocalSocket::ConnectionRefusedError:
        case QLocalSocket::SocketTimeoutError:
            qDebug("Timeout - Try again...");
            break;
        case QLocalSocket::ServerNotFoundError:
            qDebug("Server not found.");
            return false;
        case QLocalSocket::SocketAccessError:
            qDebug("Lack of permissions.");
            return false;
        default:
            qDebug("Unexpected situation occurred. Try again...");
            break;
        }
    }
    return false;
}

void VpnBackendLocalSocketClient::sendMessage(const QString &line)
{
    // Without an open connection the line is dropped silently; it is not queued for later.
    if (!m_socket || m_socket->state() != QLocalSocket::ConnectedState)
        return;
    m_socket->write(ProtocolLineBuffer::encode(line));
    m_socket->flush();
}

void VpnBackendLocalSocketClient::disconnectFromServer()
{
    if (m_socket)
        m_socket->disconnectFromServer();
}

void VpnBackendLocalSocketClient::readDataFromLocalSocket()
{
    if (!m_socket)
        return;
    // Too much unprocessed data ends the connection, which in turn leads to quitApplication().
    if (!m_readBuffer.readLines(
            *m_socket, [this](const QString &line) { handleServerMessage(line); }))
        m_socket->disconnectFromServer();
}

void VpnBackendLocalSocketClient::manageError(QLocalSocket::LocalSocketError error)
{
    qDebug().noquote() << QStringLiteral("LocalSocker ErrorString: ")
            + (m_socket ? m_socket->errorString() : QString());
    qDebug().noquote() << QStringLiteral("LocalSocket Error: ") + QString::number(error);
}

void VpnBackendLocalSocketClient::onSocketDisconnected()
{
    qDebug("Socket disconnected");
    // Lines that arrived just before the disconnection are handled first. Were a late
    // ">FIRST_INSTANCE" handled after endProtocol(), it would overturn the refusal recorded there.
    readDataFromLocalSocket();
    if (m_messageHandler)
        m_messageHandler->endProtocol();
    // Emitted for a disconnection this side asked for as well, except from the destructor, which
    // cuts the signals first.
    quit();
}
