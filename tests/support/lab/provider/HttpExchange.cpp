/*
 * Cuts HTTP requests out of a growing byte buffer and builds the head of each reply. The caller
 * appends what it receives and calls takeRequest again after Incomplete; after Complete, the bytes
 * that remain belong to the next request. Sizes are bounded while parsing, and a body is framed by
 * its Content-Length alone.
 */
#include "HttpExchange.h"

#include <QList>

namespace {

// Bounds what a peer can make the fake hold; the client's bodies are small.
constexpr int maximumHead = 64 * 1024;
constexpr int maximumBody = 16 * 1024 * 1024;

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    // Other codes get a placeholder word, since clients go by the number.
    default:
        return "Status";
    }
}

} // namespace

QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

// Without the header the connection stays open, the default of HTTP/1.1. The whole value has to be
// "close"; a list containing it does not count.
bool HttpRequest::wantsClose() const
{
    return header("Connection").compare("close", Qt::CaseInsensitive) == 0;
}

HttpReply HttpReply::text(int status, const QByteArray &body)
{
    HttpReply reply;
    reply.status = status;
    reply.contentType = "text/plain";
    reply.body = body;
    return reply;
}

QByteArray HttpReply::head(bool close) const
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    // Taken from the body as it stands, so the body has to be final before the head is built.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto &header : headers)
        head += header.first + ": " + header.second + "\r\n";
    head += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    return head + "\r\n";
}

namespace http {

// Changes buffer and request on Complete only; the other results leave both as they were.
Parse takeRequest(QByteArray &buffer, HttpRequest &request)
{
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return buffer.size() > maximumHead ? Parse::Malformed : Parse::Incomplete;
    // The cut drops the line end of the last header, and splitting at the line feed leaves a
    // carriage return on the lines before it, which the trimming below removes.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1."))
        return Parse::Malformed;
    HttpRequest parsed;
    parsed.method = requestLine[0];
    const QByteArray target = requestLine[1];
    const int question = target.indexOf('?');
    // Neither part is percent-decoded: "/a?b=1" gives the path "/a" and the query "b=1".
    parsed.path = QString::fromUtf8(question < 0 ? target : target.left(question));
    parsed.query = question < 0 ? QString() : QString::fromUtf8(target.mid(question + 1));
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        // Refuses a line without a colon and one with an empty name.
        if (colon <= 0)
            return Parse::Malformed;
        parsed.headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
        // Works on the untrimmed line and drops one blank at most: "X:  a " is "a" in headers but
        // " a " in sentHeaders.
        QByteArray sent = lines[i].mid(lines[i].indexOf(':') + 1);
        sent.chop(sent.endsWith('\r') ? 1 : 0);
        parsed.sentHeaders.append({ parsed.headers.last().first, sent.mid(sent.startsWith(' ')) });
    }
    if (!parsed.header("Transfer-Encoding").isNull())
        return Parse::Malformed;
    bool ok = true;
    const QByteArray lengthText = parsed.header("Content-Length");
    const int length = lengthText.isNull() ? 0 : lengthText.toInt(&ok);
    if (!ok || length < 0 || length > maximumBody)
        return Parse::Malformed;
    // The 4 is the blank line's length: a head ending at 100 with a body of 20 needs 124 bytes.
    // Until then the head stays in the buffer and is parsed anew on each call.
    if (buffer.size() < end + 4 + length)
        return Parse::Incomplete;
    parsed.body = buffer.mid(end + 4, length);
    buffer.remove(0, end + 4 + length);
    request = parsed;
    return Parse::Complete;
}

} // namespace http
