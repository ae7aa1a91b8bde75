#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

// The bearer token of an upgrade request: a JWT signed with HS256 under the
// protocol's fixed key, naming the destination the server connects to. The
// key is the same on every peer, so the token authenticates nothing; it only
// carries the destination.
class WsTunnelToken {
public:
    enum class Protocol { Tcp, Udp };

    // udpTimeoutSeconds 0: no idle time-out.
    WsTunnelToken(const QString &id, Protocol protocol, const QString &host, int port,
        int udpTimeoutSeconds = 30);

    QString id() const { return m_id; }
    Protocol protocol() const { return m_protocol; }
    QString host() const { return m_host; }
    int port() const { return m_port; }

    // The claims in the order the peers write them.
    QByteArray claims() const;
    QByteArray encode() const;
    // The destination of a token signed with the protocol key; none for a
    // bad signature, an audience, an expired token or an unknown protocol.
    static std::optional<WsTunnelToken> decode(
        const QByteArray &token, const QDateTime &now = QDateTime::currentDateTimeUtc());

    // A time-ordered UUID (version 7) for the tunnel's logs.
    static QString newId(const QDateTime &time = QDateTime::currentDateTimeUtc());

private:
    QString m_id;
    Protocol m_protocol;
    QString m_host;
    int m_port;
    int m_udpTimeoutSeconds;
};
