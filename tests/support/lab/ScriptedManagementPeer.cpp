/*
 * Plays a fixed dialogue over one TCP connection: onConnection() takes the socket and sends the
 * opening commands, and onReadyRead() cuts the input into lines, records each and answers by its
 * prefix. It all runs from the event loop, so lines() and states() grow only while that loop runs.
 */
#include "ScriptedManagementPeer.h"

namespace kelvoran::test {

ScriptedManagementPeer::ScriptedManagementPeer(const QString &user, const QString &password)
    : m_user(user), m_password(password)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedManagementPeer::onConnection);
    // Port 0 lets the kernel pick a free one, which port() then reports.
    m_server.listen(QHostAddress::LocalHost, 0);
}

quint16 ScriptedManagementPeer::port() const
{
    return m_server.serverPort();
}

void ScriptedManagementPeer::setRemoteReply(const QString &reply)
{
    m_remoteReply = reply;
}

QStringList ScriptedManagementPeer::lines() const
{
    return m_lines;
}

QStringList ScriptedManagementPeer::states() const
{
    return m_states;
}

void ScriptedManagementPeer::send(const QByteArray &command)
{
    if (!m_socket)
        return;
    m_socket->write(command + "\n");
    // Also when the caller blocks on something else, e.g. OpenVPN's end.
    m_socket->flush();
}

QByteArray ScriptedManagementPeer::quoted(const QString &text)
{
    QByteArray result = text.toUtf8();
    // Backslashes go first, or the ones added before quotes would be doubled: a"b must become
    // a\"b.
    result.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + result + '"';
}

void ScriptedManagementPeer::onConnection()
{
    QTcpSocket *socket = m_server.nextPendingConnection();
    // The socket is a child of this object and outlives its disconnection, so one peer serves one
    // connection in its lifetime.
    if (m_socket) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    m_socket = socket;
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, &ScriptedManagementPeer::onReadyRead);
    send("state on");
    send("hold release");
}

void ScriptedManagementPeer::onReadyRead()
{
    m_buffer += m_socket->readAll();
    int end;
    // A read may end in mid-line; the rest waits in m_buffer for the next one.
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_buffer.left(end)).trimmed();
        m_buffer.remove(0, end + 1);
        m_lines << line;
        if (line.startsWith(">PASSWORD:Need 'Auth'")) {
            send("username \"Auth\" " + quoted(m_user));
            send("password \"Auth\" " + quoted(m_password));
        } else if (line.startsWith(">REMOTE:")) {
            send(m_remoteReply.toUtf8());
        } else if (line.startsWith(">STATE:")) {
            // The second field is the state's name: ">STATE:1700000000,CONNECTED,SUCCESS" gives
            // "CONNECTED".
            const QString state = line.section(',', 1, 1);
            m_states << state;
            emit stateReported(state);
        } else if (line.startsWith(">HOLD:")) {
            send("hold release");
        }
    }
}

} // namespace kelvoran::test
