#pragma once

#include <QByteArray>
#include <QString>

// The secret that admits a frontend to a backend's WebSocket. Browsers and
// other local users can reach a loopback port too; only processes of the
// user the backend runs as can read the file in the user's private
// directory. A server makes a fresh token per run and removes the file when
// it goes; a client reads it just before it opens the connection.
class WebSocketTokenFile {
public:
    // The handshake header that carries the token, as "Bearer <token>".
    static const QByteArray headerName;

    // Makes a fresh random token and writes it to the file of the port in the
    // directory, mode 0600, replacing a file left by an earlier run.
    WebSocketTokenFile(const QString &directory, quint16 port);
    ~WebSocketTokenFile();
    WebSocketTokenFile(const WebSocketTokenFile &) = delete;
    WebSocketTokenFile &operator=(const WebSocketTokenFile &) = delete;

    bool isWritten() const { return m_written; }
    // Why the file could not be written; never holds the token.
    QString errorString() const { return m_error; }
    // Whether a handshake header value presents this token; takes the same
    // time for every value of the token's length.
    bool accepts(const QByteArray &headerValue) const;

    static QString path(const QString &directory, quint16 port);
    // Removes the token files a run that ended without its destructor left
    // in the directory: a frontend would hand such a token to whoever takes
    // the port next.
    static void removeLeftovers(const QString &directory);
    // The header value for the token in the file; empty, with the reason in
    // error, when there is no well-formed token.
    static QByteArray readHeaderValue(const QString &directory, quint16 port, QString *error);

private:
    QString m_path;
    QByteArray m_token;
    bool m_written = false;
    QString m_error;
};
