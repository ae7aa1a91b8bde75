#pragma once

#include "protection/WireGuardPeerDump.h"

#include <QList>
#include <QString>

// One WireGuard link as "wg show <link> dump" reports it, with its peers in
// the order of the dump. It holds the link's private key: never log it.
class WireGuardInterfaceDump {
public:
    WireGuardInterfaceDump(const QString &name, const QString &privateKey, const QString &publicKey,
        int listeningPort, int fwmark, bool hasFwmark);

    QString name() const { return m_name; }
    QString publicKey() const { return m_publicKey; }
    QString privateKey() const { return m_privateKey; }
    int listeningPort() const { return m_listeningPort; }
    // -1 when the link has no mark.
    int fwmark() const { return m_fwmark; }
    bool hasFwmark() const { return m_hasFwmark; }
    QList<WireGuardPeerDump> peers() const { return m_peers; }

    void appendPeer(const WireGuardPeerDump &peer);

private:
    QString m_name;
    QString m_privateKey;
    QString m_publicKey;
    int m_listeningPort;
    int m_fwmark;
    bool m_hasFwmark;
    QList<WireGuardPeerDump> m_peers;
};
