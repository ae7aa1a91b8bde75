#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// One HTTP/1.1 request as the fakes read it off a TLS connection, and the
// reply they write back. Only what the client sends is understood: a request
// line, headers and a body framed by Content-Length.
struct HttpRequest {
    QByteArray method;
    QString path;
    QString query; // as sent, without the "?"
    QList<QPair<QByteArray, QByteArray>> headers; // in the order sent
    // The same with each value as sent after the blank behind the colon,
    // trailing blanks kept: what a test sees.
    QList<QPair<QByteArray, QByteArray>> sentHeaders;
    QByteArray body;

    // The first header of that name (case-insensitive), null when absent.
    QByteArray header(const QByteArray &name) const;
    bool wantsClose() const;
};

struct HttpReply {
    int status = 200;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    static HttpReply text(int status, const QByteArray &body);
    // The head, up to and with the blank line.
    QByteArray head(bool close) const;
};

namespace http {

enum class Parse { Complete, Incomplete, Malformed };

// Takes one request off the front of buffer when it is complete.
Parse takeRequest(QByteArray &buffer, HttpRequest &request);

} // namespace http
