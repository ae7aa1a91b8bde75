#pragma once

#include "LabProcess.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace kelvoran::test {

class LabResolver;
class PeerNamespace;

// Watches the ISP's end of the client's outer link and sends probes from the
// client: TCP, UDP and ICMP to the target over IPv4 and IPv6 and a DNS query
// to the ISP resolver, each as root and as the test user, each routed and
// bound to the outer link. Whatever crosses the link, apart from tunnel
// traffic to the VPN servers (on their tunnel ports), is a leak, whenever its
// connection was opened: a tunnel's own exchange with a server on another
// port (the WireGuard setup's, whose last packets may follow the tunnel
// coming up) is only told from a request that reused its connection by what
// the server read on it (ProviderLab::withoutTunnelApi).
class LeakProbe {
public:
    struct Network {
        QString outerInterface; // the client's side of the link
        QString captureInterface; // the ISP's side
        QString client4;
        QString target4;
        QString target6;
        int echoPort = 0;
        QString ispResolver;
        QStringList servers;
        QStringList tunnelPorts; // "udp 1194", "tcp 443"
    };

    LeakProbe(PeerNamespace &isp, LabResolver &ispResolver, const Network &network,
        const QByteArray &tools);

    bool isReady() const;
    // Traffic to a VPN server on this port ("tcp 8443") is tunnel traffic
    // too, as a wrapper's that carries the tunnel.
    void addTunnelPort(const QString &port);
    // What the lab runs at a destination, an address or a "tcp 1443" port of
    // the VPN servers, for the report of a packet sent there.
    void nameDestination(const QString &destination, const QString &name);
    // Whether run() reports what crossed the link before it began, since the
    // last call to run() or seenSince().
    enum class Earlier { Dropped, Kept };
    // Sends every probe once and returns what was seen: the kinds of probe
    // ("root routed tcp4", "user bound dns", ...), any other packet
    // ("other: packet 4 udp ..."), and each query the ISP resolver got from
    // the client ("isp resolver: <name>"). Any other packet is named by
    // where it went and which program's socket sent it, where known:
    // "other: packet 4 tcp 192.0.2.2 41914 198.51.100.11 1443 (to <what the
    // lab runs there>; from <program> pid <pid>)". A capture that did not
    // catch up in time adds a line that says so ("capture: ...").
    QStringList run(Earlier earlier = Earlier::Dropped);
    // Packets seen since the last call to run() or seenSince(), tunnel
    // traffic left out, as run() names them; ends with a marker so that
    // everything sent before the call has been captured. The ISP resolver's
    // queries from here on count for a run() that keeps the earlier ones.
    QStringList seenSince();
    // Every kind of probe: what run() returns for an unprotected client.
    static QStringList allKinds();
    // What run() returned without the probes bound to the outer link, their
    // packets and their queries: what routes alone must stop.
    static QStringList routedOnly(const QStringList &seen);
    // What run() returned without the ISP resolver's queries.
    static QStringList withoutResolverQueries(const QStringList &seen);
    // The kinds of probe alone: what an unprotected client sent besides them
    // (the closing of a connection an earlier tunnel carried, say) aside.
    static QStringList probeKinds(const QStringList &seen);

private:
    // Each socket's program by "<protocol> <local port>" ("<program> pid
    // <pid>"), as ss shows them now.
    QMap<QString, QString> socketPrograms() const;
    QString describeOther(const QString &line, const QStringList &fields) const;
    // seenSince() without the resolver's queries.
    QStringList capturedSince();

    PeerNamespace &m_isp;
    LabResolver &m_resolver;
    Network m_network;
    QByteArray m_tools;
    LabProcess m_capture;
    int m_captureOffset = 0;
    int m_marks = 0;
    int m_resolverQueries = 0;
    QMap<QString, QString> m_destinationNames;
    QMap<QString, QString> m_lastPrograms;
};

} // namespace kelvoran::test
