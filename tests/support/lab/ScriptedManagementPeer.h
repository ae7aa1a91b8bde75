#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

namespace kelvoran::test {

// The client's side of OpenVPN's management interface, reduced to a script:
// listens on 127.0.0.1 for OpenVPN to connect (--management-client), turns
// state reports on, releases the hold, answers the credentials query and, when
// asked, the remote query, and records every line OpenVPN sends.
class ScriptedManagementPeer : public QObject {
    Q_OBJECT

public:
    ScriptedManagementPeer(const QString &user, const QString &password);

    quint16 port() const;
    // The answer to ">REMOTE:", e.g. "remote ACCEPT" or "remote MOD 198.51.100.11 443".
    void setRemoteReply(const QString &reply);
    QStringList lines() const;
    // The states reported so far ("CONNECTED", ...), in order.
    QStringList states() const;
    void send(const QByteArray &command);
    // A management string argument: quoted, with backslash and double quote escaped.
    static QByteArray quoted(const QString &text);

signals:
    void stateReported(const QString &state);

private:
    void onConnection();
    void onReadyRead();

    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    QString m_user;
    QString m_password;
    QString m_remoteReply = QStringLiteral("remote ACCEPT");
    QByteArray m_buffer;
    QStringList m_lines;
    QStringList m_states;
};

} // namespace kelvoran::test
