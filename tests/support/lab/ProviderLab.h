#pragma once

#include "LabProcess.h"
#include "ProviderBundle.h"
#include "ProviderCertificates.h"
#include "ProviderSettings.h"
#include "ScratchMount.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>

namespace kelvoran::test {

class NetworkLab;

// One request as a fake read it.
struct ProviderRequest {
    QDateTime time;
    QString source; // the client's address as the fake saw it
    int sourcePort = 0; // and its port
    QString listener; // "address:port" that took it
    QString tlsVersion; // "TLSv1.3" or "TLSv1.2"
    QString method;
    QString path;
    QString query; // as sent
    QList<QPair<QByteArray, QByteArray>> headers; // in the order sent, values as sent
    QByteArray body; // the exact bytes

    QByteArray header(const QByteArray &name) const; // case-insensitive, null when absent
};

// A client that closed its connection while a streamed body (see
// ProviderFault::oversize) was still being written.
struct ProviderClose {
    QDateTime time;
    QString path;
    qint64 sent = 0; // bytes of the body written when the client left
    qint64 size = 0; // of the whole body
};

// Fault switches of one endpoint; the defaults answer normally. The first
// group belongs to a path (or "*", every path without switches of its own),
// the second to a listener ("address:port").
struct ProviderFault {
    int status = 0; // answer with this status instead (a 3xx with a Location)
    bool hang = false; // accept and read the request, never answer
    int dripMs = 0; // send the body one byte per interval
    int oversize = 0; // pad the body with blanks to this many bytes (above 1 MiB: streamed)
    bool emptyBody = false; // answer with an empty body
    // "missing", "empty", "wrong-length" (87 characters), "too-long" (89),
    // "invalid" (the signature of the body with one byte more)
    QString signature;
    bool notJson = false; // an HTML body instead
    QStringList omit; // JSON members left out: "key", or "outer.key" one level down
    QString body; // answer with this text instead (a null text: the normal body)
    QJsonObject set; // top-level JSON members added or replaced, after omit
    int delayMs = 0; // wait before answering
    int times = 0; // the path's switches hold for this many requests, then clear (0: until changed)

    bool tls12Only = false; // refuse every TLS version but 1.2
    QString certificate; // present this kind of ProviderCertificates::kinds()
    bool refuse = false; // refuse new connections (the port is closed)
    bool plain = false; // plain HTTP, no TLS
    int keepAliveMs = 0; // close a connection idle this long between requests (0: keep it)

    QJsonObject toJson() const;
};

// Local HTTPS fakes of the provider's services on top of a NetworkLab:
//
//   web host  NetworkLab::webHost() = NetworkLab::webAddress():443 in "isp",
//             reached outside a tunnel and through every tunnel: version
//             (/lifecycle/versions/current/Linux), update (/Config/default.txt,
//             /test/Config/default.txt, /config.zip), account API
//             (/queryuser.php, logo /logo.png), public IP
//             (/cgi-bin/whatismyip.pl), geolocation
//             (/cgi-bin/whatismylocation.pl), announcements (/announceapi.php),
//             key service (/wgapi.php);
//   VPN servers  each of NetworkLab::serverAddresses():1443 in "vpn": setup
//             API (/api/v1/setup, /api/v1/setup-dynamic, /api/v1/reauth,
//             /api/v1/teardown) and public IP (/api/v1/whatismyip).
//
// Each checks what the real service checks against settings(). A setup
// registers the client's key as a peer of the WireGuard link wireGuardLink()
// in "vpn" (wireguard-go on NetworkLab::wireGuardPort()), hands out an address
// of 203.0.113.130-.189 with /24, the gateway NetworkLab::wireGuardGateway()
// as resolver and "0.0.0.0/0"; "vpn" forwards the link's traffic like the
// OpenVPN clients'. A teardown removes the peer.
//
// Every answer carries a valid "X-Content-Signature-2" unless a fault says
// otherwise. Every TLS listener allows TLS 1.2 and 1.3 and presents the "lab"
// certificates unless switched; its switches apply to new connections (the
// fakes keep connections alive for as long as the client does, unless
// keepAliveMs says otherwise), those of a path to the next request.
//
// Trust and keys: NetworkLab::caCertificate() is the root every "lab" chain
// ends in; certificates() holds the other kinds; settings() the signing seed,
// the client constants and the account (ProviderSettings::testValues() by
// default, whose public halves provider/ProviderTestKeys.h holds for the
// client's test build). A client built with another content-signature key
// would trust nothing the lab signs: the lab then does not come up, and says
// how to configure the build.
//
// The constructor also makes the configuration directory trust the lab:
// "wireguard.json" for the lab's site (and those addWireGuardSite() adds),
// "trusted-ca-certs.pem" (the lab CA),
// "trusted-ca-certs.csv" ("Kelvoran Lab CA|<fingerprint>"),
// "trusted-tls-certs.pem" (the "lab" leaves of both hosts, pinned),
// "trusted-openconnect-certs.txt" (ocserv's NetworkLab::openConnectPin()),
// "checksums.sha256" and its signature; and publishes that directory as
// bundle version 1.
//
//   NetworkLab lab;
//   ProviderLab provider(lab);
//   QVERIFY2(provider.isUp(), qPrintable(provider.failure()));
//   provider.setFault("/queryuser.php", { 500 });
//   ... the client asks ...
//   QVERIFY(provider.waitForRequests("/queryuser.php", 1));
//   QCOMPARE(provider.requests("/queryuser.php")[0].tlsVersion, "TLSv1.3");
class ProviderLab {
public:
    explicit ProviderLab(
        NetworkLab &lab, const ProviderSettings &settings = ProviderSettings::testValues());
    ~ProviderLab();
    ProviderLab(const ProviderLab &) = delete;
    ProviderLab &operator=(const ProviderLab &) = delete;

    bool isUp() const;
    QString failure() const;

    static int webPort() { return 443; }
    static int apiPort() { return 1443; }
    static QString wireGuardLink() { return QStringLiteral("lab-wg"); }
    // "https://<web host><path>", "https://<server>:1443<path>".
    static QString url(const QString &path);
    static QString apiUrl(const QString &server, const QString &path);
    // Listener names for setFault().
    static QString webListener();
    static QString apiListener(const QString &server);

    const ProviderSettings &settings() const;
    const ProviderCertificates &certificates() const;
    // The public half of settings().signingSeed as a PEM file, for
    // `openssl pkeyutl -verify -pubin -inkey <file> -rawin`.
    QString signingPublicKeyFile() const;
    QString wireGuardPublicKey() const;

    // Replaces an endpoint's switches while the fakes run ({} clears them).
    // False when the fake refused them (a switch of the wrong kind, an unknown
    // listener or certificate).
    bool setFault(const QString &endpoint, const ProviderFault &fault);
    bool clearFaults();

    // Requests the fakes have read, oldest first; only those of path when given.
    QList<ProviderRequest> requests(const QString &path = QString());
    // Connections closed by the client before the whole body was written.
    QList<ProviderClose> earlyCloses(const QString &path = QString());
    // Waits until requests(path) holds count requests.
    bool waitForRequests(const QString &path, int count, int milliseconds = 10000);

    // The configuration directory as a bundle (without the checksum files,
    // which publish() makes), to change before publishing.
    ProviderBundle bundle() const;
    // What the update service serves from now on: the archive at url("/config.zip").
    bool publish(const ProviderBundle &bundle, int version,
        ProviderBundle::Damage damage = ProviderBundle::Damage::None);

    // What LeakProbe::run() saw, each packet other than a probe's followed by
    // its destination and what made it: the requests a fake read on its
    // connection, else the lines of the client's log that name the
    // destination with its port.
    QStringList nameLeaks(const QStringList &seen, const QString &clientLog);

    // Lists one more WireGuard site in the configuration directory, on the
    // lab's servers as "USA"/"Dallas" is, and signs the directory again: the
    // site a client connects to is then not the only one it knows, as with
    // the provider's list.
    bool addWireGuardSite(const QString &country, const QString &city);

    // seen (as LeakProbe::run() names it) without the exchanges with the
    // servers' setup API of the tunnel whose attempt began at attemptStart,
    // which go outside it: the packets to a server's apiPort() on a
    // connection on which the fakes read only setups, reauthentications and
    // teardowns of a key set up since then (its closing too, say after
    // CONNECTED). A connection that carried anything else, another tunnel's
    // teardown or a request after CONNECTED on a kept-alive one, is a leak.
    QStringList withoutTunnelApi(const QStringList &seen, const QDateTime &attemptStart);

    // Peers of the WireGuard link: "<public key> <allowed ips>" each.
    QStringList wireGuardPeers();

    // Points every service host setting of this process's settings file that
    // the fakes serve at NetworkLab::webHost().
    static void aimServiceHosts();

private:
    bool build();
    bool step(bool ok, const QString &what);
    bool startWireGuard();
    bool trustTheLab();
    bool writeWireGuardSites();
    // requests(), with every request the fakes read until now.
    QList<ProviderRequest> requestsSoFar();
    LabProcess startFake(const QString &role, const QJsonArray &listeners);
    bool command(LabProcess &fake, QJsonObject command);
    QString file(const QString &name) const;

    NetworkLab &m_lab;
    ProviderSettings m_settings;
    QString m_failure;
    ScratchMount m_files;
    std::unique_ptr<ProviderCertificates> m_certificates;
    // Country and city of each WireGuard site listed.
    QList<QPair<QString, QString>> m_wireGuardSites { { "USA", "Dallas" } };
    QString m_wireGuardPublicKey;
    LabProcess m_wireGuard;
    LabProcess m_web;
    LabProcess m_api;
    int m_commands = 0;
    bool m_up = false;
};

} // namespace kelvoran::test
