#pragma once

#include "wstunnel/WsTunnelToken.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

// The HTTP upgrade that opens a tunnel's WebSocket, both sides of it.
class WsTunnelUpgrade {
public:
    // The head of a request or response may not grow beyond this.
    static constexpr int maximumHeadSize = 16 * 1024;

    // Client side.
    static QByteArray request(const QString &host, const QByteArray &token, const QByteArray &key);
    // Sixteen random bytes in Base64.
    static QByteArray newKey();
    // 101 with "upgrade: websocket" and "connection: upgrade" (any case).
    static bool isAccepted(const QByteArray &responseHead);

    // Server side: the destination of a valid request, else the reason.
    struct Checked {
        std::optional<WsTunnelToken> token;
        QByteArray key;
        QString reason;
    };
    static Checked check(const QByteArray &requestHead);
    static QByteArray acceptKey(const QByteArray &key);
    static QByteArray switchingProtocols(
        const QByteArray &key, const QDateTime &now = QDateTime::currentDateTimeUtc());
    static QByteArray badRequest(const QString &reason);

    // The end of the head (after its blank line) in buffer, or -1.
    static int headEnd(const QByteArray &buffer);
};
