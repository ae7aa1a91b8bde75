#pragma once

#include <QString>

namespace kelvoran::test {

class PeerNamespace;

// A WireGuard server that wireguard-go runs in a peer namespace: 192.0.2.1/24
// on its link, port 51820, one client allowed as 192.0.2.2 with fresh keys
// and a preshared key. Check isUp() before anything else.
class WireGuardPeerServer {
public:
    // link: the server's interface name, unique to the process.
    WireGuardPeerServer(PeerNamespace &peer, const QString &link);

    bool isUp() const { return m_failure.isEmpty(); }
    // The step that failed, for the test's message.
    QString failure() const { return m_failure; }

    QString clientKey() const { return m_clientKey; }
    QString clientPublic() const { return m_clientPublic; }
    QString serverPublic() const { return m_serverPublic; }
    QString sharedKey() const { return m_sharedKey; }

private:
    QString start(PeerNamespace &peer, const QString &link);

    QString m_clientKey;
    QString m_clientPublic;
    QString m_serverPublic;
    QString m_sharedKey;
    QString m_failure;
};

} // namespace kelvoran::test
