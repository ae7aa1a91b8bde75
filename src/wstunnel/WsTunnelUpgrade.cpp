/*
 * Builds and parses the HTTP/1.1 messages that turn a connection into a WebSocket. The functions
 * keep no state and do no input or output: a caller gathers bytes, finds the end of the head with
 * headEnd and passes the head on. On the server side, check yields a token and a key, or else a
 * reason; the key goes into the 101 response and the reason into the 400 one.
 */
#include "wstunnel/WsTunnelUpgrade.h"

#include <QByteArrayList>
#include <QCryptographicHash>
#include <QLocale>
#include <QMap>
#include <QRandomGenerator>

namespace {

// Header names in lower case, values trimmed; the first line apart.
QMap<QByteArray, QByteArray> headers(const QByteArray &head, QByteArray &firstLine)
{
    // Lines may end in CR LF, as trimming removes the CR. Lines without a name before a colon are
    // skipped, the blank one included, and a repeated header keeps its last value.
    QMap<QByteArray, QByteArray> result;
    QByteArrayList lines = head.split('\n');
    firstLine = lines.isEmpty() ? QByteArray() : lines.takeFirst().trimmed();
    for (const QByteArray &line : lines) {
        const int colon = line.indexOf(':');
        if (colon > 0)
            result.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    return result;
}

} // namespace

QByteArray WsTunnelUpgrade::request(
    const QString &host, const QByteArray &token, const QByteArray &key)
{
    // The token goes into the query unescaped, which works because Base64url and dots need no
    // escaping there.
    return "GET /morille/events?bearer=" + token + " HTTP/1.1\r\n" + "host: " + host.toUtf8()
        + "\r\n"
        + "upgrade: websocket\r\n"
          "connection: upgrade\r\n"
          "sec-websocket-key: "
        + key + "\r\n" + "sec-websocket-version: 13\r\n\r\n";
}

QByteArray WsTunnelUpgrade::newKey()
{
    QByteArray bytes(16, '\0');
    // Each call yields 32 random bits, of which the cast keeps the low eight. The 16 bytes make 24
    // characters of Base64.
    for (char &byte : bytes)
        byte = char(QRandomGenerator::system()->generate());
    return bytes.toBase64();
}

bool WsTunnelUpgrade::isAccepted(const QByteArray &responseHead)
{
    QByteArray statusLine;
    const auto fields = headers(responseHead, statusLine);
    const QByteArrayList status = statusLine.split(' ');
    // The size test has to come first, as it guards the indexing. "HTTP/1.1 101 Switching
    // Protocols" splits into four parts, with the code at index 1.
    return status.size() >= 2 && status[0].startsWith("HTTP/1.") && status[1] == "101"
        && fields.value("upgrade").toLower() == "websocket"
        && fields.value("connection").toLower() == "upgrade";
}

WsTunnelUpgrade::Checked WsTunnelUpgrade::check(const QByteArray &requestHead)
{
    Checked result;
    QByteArray requestLine;
    const auto fields = headers(requestHead, requestLine);
    const QByteArrayList parts = requestLine.split(' ');
    // Exactly three parts are needed, so a doubled space, which adds an empty part, is refused as
    // well.
    if (parts.size() != 3 || parts[0] != "GET" || !parts[2].startsWith("HTTP/1.")) {
        result.reason = QStringLiteral("not a GET request");
        return result;
    }
    const QByteArray target = parts[1];
    // "/morille/events?bearer=abc" gives the path "/morille/events" and the query "bearer=abc".
    // Without a question mark the query is empty and fails the bearer test below.
    const int question = target.indexOf('?');
    const QByteArray path = question < 0 ? target : target.left(question);
    const QByteArray query = question < 0 ? QByteArray() : target.mid(question + 1);
    // Only the end of the path counts, so a different prefix is accepted.
    if (!path.endsWith("/events")) {
        result.reason = QStringLiteral("path does not end with /events");
        return result;
    }
    if (!query.startsWith("bearer=") || query.contains('&')) {
        result.reason = QStringLiteral("query is not a single bearer");
        return result;
    }
    // Seven is the length of "bearer=".
    result.token = WsTunnelToken::decode(query.mid(7));
    if (!result.token) {
        result.reason = QStringLiteral("invalid bearer token");
        return result;
    }
    result.key = fields.value("sec-websocket-key");
    // An absent header reads as an empty value, so it fails here too.
    if (result.key.isEmpty() || fields.value("sec-websocket-version") != "13") {
        // readRequest judges success by the token alone, so a token that decoded well must be
        // cleared when a later test fails.
        result.token.reset();
        result.reason = QStringLiteral("missing websocket key or version 13");
    }
    return result;
}

QByteArray WsTunnelUpgrade::acceptKey(const QByteArray &key)
{
    // The WebSocket standard fixes this suffix. It is appended to the key's Base64 text, not to
    // the decoded bytes.
    return QCryptographicHash::hash(
        key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
        .toBase64();
}

QByteArray WsTunnelUpgrade::switchingProtocols(const QByteArray &key, const QDateTime &now)
{
    // The C locale keeps day and month names in English whatever the system language, as HTTP
    // dates require.
    const QString date
        = QLocale::c().toString(now.toUTC(), "ddd, dd MMM yyyy hh:mm:ss") + QStringLiteral(" GMT");
    return "HTTP/1.1 101 Switching Protocols\r\n"
           "connection: upgrade\r\n"
           "upgrade: websocket\r\n"
           "sec-websocket-accept: "
        + acceptKey(key) + "\r\n" + "date: " + date.toLatin1() + "\r\n\r\n";
}

QByteArray WsTunnelUpgrade::badRequest(const QString &reason)
{
    // Converted to UTF-8 first, because content-length counts bytes and a letter such as é takes
    // two.
    const QByteArray body = "Invalid upgrade request: " + reason.toUtf8();
    return "HTTP/1.1 400 Bad Request\r\ncontent-length: " + QByteArray::number(body.size())
        + "\r\n\r\n" + body;
}

int WsTunnelUpgrade::headEnd(const QByteArray &buffer)
{
    const int end = buffer.indexOf("\r\n\r\n");
    // The four bytes of the blank line belong to the head: a match at 20 returns 24, and reading
    // 24 bytes leaves only what follows the head.
    return end < 0 ? -1 : end + 4;
}
