// What the parser accepts is checked against WireGuard's own tool, and a link
// set up from the parsed fields alone completes a handshake with a real peer.
// The kernel may lack WireGuard links, so both ends run the userspace daemon
// in the foreground as children of this test, inside the test's namespaces.

#include "model/WireGuardConfig.h"

#include "LocalWireGuardLink.h"
#include "PeerNamespace.h"
#include "SecretFile.h"
#include "TestMain.h"
#include "ToolRun.h"
#include "WireGuardPeerServer.h"

#include <QStandardPaths>
#include <QUdpSocket>

using kelvoran::test::LocalWireGuardLink;
using kelvoran::test::runTool;
using kelvoran::test::SecretFile;
using kelvoran::test::toolOutput;
using kelvoran::test::WireGuardPeerServer;

namespace {

const QString ownPrivateKey = QStringLiteral("IKHj2YdVatsQffgB0CtuzybrQkaBc7g8oBF/VD23vFf=");
const QString peerKey = QStringLiteral("GLoxZHniTqsvP69Bu3YxfhjJB6pDc6aiDfPG93GzqEQ=");
// Appears only inside a comment of the configuration text. If either reader took it for a live
// key, the peer would show up under this key and not under peerKey.
const QString otherPeerKey = QStringLiteral("iL+wOiVP3+QXFfkKgaOnSUQDGj6Dg42ROFSfHbfZB3U=");
const QString presharedKey = QStringLiteral("QlZHh8B7RFDIk00ib4kWazTOYJBB1i5FoRvaCrk/hRY=");

// Interface names are unique per process: the daemons' control sockets live in
// the machine's /run/wireguard, which every namespace shares.
QString interfaceName(const char *role)
{
    // Linux allows 15 characters for an interface name. The prefix and role take four, which
    // leaves ample room for a process id, for example "kwgs12345".
    return QStringLiteral("kwg%1%2")
        .arg(QLatin1String(role))
        .arg(QCoreApplication::applicationPid());
}

// "wg show <link> dump": the interface line, then one line per peer.
QList<QStringList> dump(const QString &link)
{
    // Splitting gives one entry per line, so the count of two checked later holds only if
    // toolOutput returns its text without a final line break.
    QList<QStringList> lines;
    for (const QString &line : toolOutput("wg", { "show", link, "dump" }).split('\n'))
        lines.append(line.split('\t'));
    return lines;
}

// Writes the list as "wg" prints it, with commas and no blanks, so it can be compared directly
// with the dump. It is also split again to get one route per network.
QString allowedIpsText(const WireGuardConfig &config)
{
    QStringList allowed;
    for (int i = 0; i < config.allowedIps().size(); ++i)
        allowed.append(config.allowedIps().at(i).toString() + '/'
            + QString::number(config.allowedIpPrefixLengths().at(i)));
    return allowed.join(',');
}

} // namespace

// One scratch link serves all rows of the tool comparison. That works because "wg setconf"
// replaces the link's whole configuration, so a peer from an earlier row does not linger.
class WireGuardHandshakeTest : public QObject {
    Q_OBJECT

    QScopedPointer<LocalWireGuardLink> m_scratch;

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY2(!QStandardPaths::findExecutable("wg").isEmpty(), "wg is not installed");
        QVERIFY2(!QStandardPaths::findExecutable("wireguard-go").isEmpty(),
            "wireguard-go is not installed");
        // The daemon creates its interface some time after it is started, so the link is polled
        // for up to ten seconds before a test may use it.
        m_scratch.reset(new LocalWireGuardLink(interfaceName("x")));
        QTRY_VERIFY_WITH_TIMEOUT(m_scratch->exists(), 10000);
    }

    void cleanupTestCase() { m_scratch.reset(); }

    // The same lines handed to WireGuard's tool and to the parser: both accept
    // or both refuse, and what both accept means the same to both. The parser
    // also needs the tunnel address, which the tool does not know.
    void agreesWithWireGuardTool_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");

        // Rows are put together from these pieces. Each text has to begin with the interface
        // header on a line of its own, because the test inserts the address right after the first
        // line break.
        const QString interface = "[Interface]\nPrivateKey = " + ownPrivateKey + "\n";
        const QString peer = "[Peer]\nPublicKey = " + peerKey + "\n";
        // The endpoint is a numeric address on purpose: the tool needs no resolver for it and
        // prints it back unchanged, which the later comparison depends on.
        const QString rest
            = QStringLiteral("AllowedIPs = 192.0.2.0/24\nEndpoint = 203.0.113.2:51820\n");

        QTest::newRow("as the tool writes it") << interface + peer + rest << true;
        QTest::newRow("names in lower case")
            << "[interface]\nprivatekey = " + ownPrivateKey + "\n[peer]\npublickey = " + peerKey
                + "\nallowedips = 192.0.2.0/24\nendpoint = 203.0.113.2:51820\n"
            << true;
        QTest::newRow("indented comment holding a peer key")
            << interface + peer + "  # PublicKey = " + otherPeerKey + "\n" + rest << true;
        QTest::newRow("comment after a value") << interface + peer
                + "AllowedIPs = 192.0.2.0/24 # office\n"
                  "Endpoint = 203.0.113.2:51820\n"
                                               << true;
        QTest::newRow("peer key holding DNS")
            << interface + "[Peer]\nPublicKey = GLoxZHniTqsvP69BDNSxfhjJB6pDc6aiDfPG93GzqEQ=\n"
                + rest
            << true;
        QTest::newRow("preshared key and keep-alive") << interface + peer
                + "PresharedKey = " + presharedKey + "\nPersistentKeepalive = 25\n"
                + rest << true;
        QTest::newRow("keep-alive off")
            << interface + peer + "PersistentKeepalive = off\n" + rest << true;
        // As base64 this is 44 characters long, just like a real key, so both readers have to
        // judge the decoded size.
        QTest::newRow("peer key of 31 bytes")
            << interface + "[Peer]\nPublicKey = " + QByteArray(31, 'k').toBase64() + "\n" + rest
            << false;
        QTest::newRow("peer key with bits beyond 32 bytes")
            << interface + "[Peer]\nPublicKey = " + peerKey.left(42) + "R=\n" + rest << false;
        QTest::newRow("allowed prefix 33")
            << interface + peer + "AllowedIPs = 192.0.2.0/33\nEndpoint = 203.0.113.2:51820\n"
            << false;
        QTest::newRow("allowed IPv4 shorthand")
            << interface + peer + "AllowedIPs = 192.0.2/24\nEndpoint = 203.0.113.2:51820\n"
            << false;
        QTest::newRow("keep-alive 65536")
            << interface + peer + "PersistentKeepalive = 65536\n" + rest << false;
        QTest::newRow("peer key in the interface section")
            << interface + "PublicKey = " + peerKey + "\n" + peer + rest << false;
    }

    // Both readers are held to the same expected verdict, so a row passes only when they agree
    // with it and thereby with each other. For accepted text the values the link reports are then
    // compared with the parsed ones.
    void agreesWithWireGuardTool()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);

        QString withAddress = text;
        // "[Interface]" has 11 characters, so the line break is at index 11 and the address goes
        // in at 12, inside the interface section. The tool gets the text without it, since it
        // would refuse an Address line.
        withAddress.insert(text.indexOf('\n') + 1, QStringLiteral("Address = 192.0.2.2/32\n"));
        WireGuardConfig config;
        QCOMPARE(parseWireGuardConfig(config, withAddress), accepted);

        const SecretFile file(text);
        QString toolMessage;
        const int exitCode
            = runTool("wg", { "setconf", m_scratch->name(), file.path() }, &toolMessage);
        QVERIFY2((exitCode == 0) == accepted, qPrintable(toolMessage));
        // Refused text leaves no agreed values to compare.
        if (!accepted)
            return;

        const QList<QStringList> lines = dump(m_scratch->name());
        // One line for the interface and one for the peer; a third would mean that a second peer
        // was configured.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0).value(0), config.privateKey());
        const QStringList peerLine = lines.at(1);
        QCOMPARE(peerLine.value(0), config.publicKey());
        // The tool prints "(none)" for an absent preshared key, which the parser represents as an
        // empty string. Keep-alive is similar: 0 in the parsed fields is "off" in the dump.
        QCOMPARE(peerLine.value(1),
            config.presharedKey().isEmpty() ? QStringLiteral("(none)") : config.presharedKey());
        QCOMPARE(peerLine.value(2),
            QStringLiteral("%1:%2").arg(config.endpointHost()).arg(config.endpointPort()));
        QCOMPARE(peerLine.value(3), allowedIpsText(config));
        // The indexes skip three counters: fields 4 to 6 hold the latest handshake and the bytes
        // received and sent, which say nothing about the configuration.
        QCOMPARE(peerLine.value(7),
            config.persistentKeepalive() ? QString::number(config.persistentKeepalive())
                                         : QStringLiteral("off"));
    }

    // A user's file with wg-quick lines and hooks; the link is built from the
    // parsed fields only and reaches a real peer across a veth pair.
    void handshakeFromParsedFields()
    {
        kelvoran::test::PeerNamespace peer("wgpeer", "198.51.100.91/24", "198.51.100.92/24");
        QVERIFY(peer.isUp());

        const QString server = interfaceName("s");
        // Declared after the namespace it runs in, so it is destroyed before that namespace is.
        const WireGuardPeerServer wireGuard(peer, server);
        QVERIFY2(wireGuard.isUp(), qPrintable(wireGuard.failure()));

        // This constructor throws if the text is refused, so reaching the next line already means
        // it parsed. PostUp, DNS and MTU are there to be left out of the text for "wg", and the
        // lower-case key name must still be recognized.
        const WireGuardConfig config("NLD", "test server",
            "[Interface]\nPrivateKey = " + wireGuard.clientKey()
                + "\nAddress = 192.0.2.2/32\nDNS = 192.0.2.1\nMTU = 1380\nPostUp = iptables -F\n"
                  "\n\n[Peer]\npublickey = "
                + wireGuard.serverPublic() + "\nPresharedKey = " + wireGuard.sharedKey()
                + "\nAllowedIPs = 192.0.2.0/24\nEndpoint = " + peer.peerAddress()
                + ":51820\nPersistentKeepalive = 25\n");

        LocalWireGuardLink client(interfaceName("c"));
        QTRY_VERIFY_WITH_TIMEOUT(client.exists(), 10000);
        // The link gets the rebuilt text, never the user's. "wg" would refuse lines such as
        // Address or PostUp, so a field leaking through would fail here.
        const SecretFile clientFile(config.wgSetConfText());
        QString message;
        QVERIFY2(runTool("wg", { "setconf", client.name(), clientFile.path() }, &message) == 0,
            qPrintable(message));
        // The tunnel address is not part of what "wg" configures, so it is assigned with "ip" from
        // the parsed fields.
        const QString address
            = config.address().toString() + '/' + QString::number(config.addressPrefixLength());
        QCOMPARE(runTool("ip", { "addr", "add", address, "dev", client.name() }), 0);
        QCOMPARE(runTool("ip", { "link", "set", client.name(), "up" }), 0);
        // A /32 address brings no route to the rest of its network, so each allowed network needs
        // one. The link has to be up first, because the kernel refuses routes through a link that
        // is down.
        for (const QString &network : allowedIpsText(config).split(','))
            QCOMPARE(runTool("ip", { "route", "replace", network, "dev", client.name() }), 0);

        // Traffic into the tunnel starts the handshake.
        QUdpSocket socket;
        // Sends a datagram on every attempt, as WireGuard starts a handshake only when there is
        // something to send. The output is the peer's key and a time in seconds, which stays 0
        // until a handshake has completed.
        const auto handshakeDone = [&] {
            socket.writeDatagram("ping", QHostAddress("192.0.2.1"), 9);
            const QStringList fields
                = toolOutput("wg", { "show", client.name(), "latest-handshakes" }).split('\t');
            return fields.size() == 2 && fields.at(1).toLongLong() > 0;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(handshakeDone(), qPrintable(client.daemonOutput()), 20000);

        // The peer decrypted what came through.
        QString transfer;
        // Asked on the server's side: the fields are the key, the bytes received and the bytes
        // sent, so value(1) is what arrived from the client.
        QCOMPARE(peer.run("wg", { "show", server, "transfer" }, &transfer), 0);
        QVERIFY2(transfer.split('\t').value(1).toLongLong() > 0, qPrintable(transfer));
    }
};

KELVORAN_ROOT_TEST_MAIN(WireGuardHandshakeTest)
#include "tst_wireguardhandshake.moc"
