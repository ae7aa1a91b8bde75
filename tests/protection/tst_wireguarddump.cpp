// The records read from "wg show ... dump" and the two values they carry.
// The tool's real output is parsed in tst_wireguardutility; here the format's
// corners are pinned down line by line.

#include "protection/CidrAddress.h"
#include "protection/Endpoint.h"
#include "protection/WireGuardDumpParser.h"

#include "LogCapture.h"
#include "TestMain.h"

using kelvoran::test::LogCapture;

namespace {

// Four tab-separated fields: private key, public key, listening port and mark. The closing newline
// lets the tests join lines by plain concatenation.
const QByteArray interfaceLine = "cHJpdmF0ZQ==\tcHVibGlj\t51820\toff\n";
// Eight fields with everything optional absent: public key, preshared key, endpoint, allowed
// addresses, handshake time, received bytes, sent bytes and keepalive.
const QByteArray firstPeer = "cGVlcjE=\t(none)\t(none)\t(none)\t0\t0\t0\toff\n";
// The opposite of the first peer, with each field filled. The sent counter is 2^64 - 1, which a
// signed 64-bit parse could not hold.
const QByteArray secondPeer = "cGVlcjI=\tcHNr\t[2001:db8::1]:51820\t192.0.2.0/24,2001:db8::/64\t"
                              "1700000000\t1234\t18446744073709551615\t25\n";

} // namespace

// Most tests follow one pattern: start a LogCapture, parse a hand-made dump, then compare the
// records and the warnings. The warnings are part of the contract, as bad input is reported
// through the log and not through a return value.
class WireGuardDumpTest : public QObject {
    Q_OBJECT

private slots:
    void interfaceFields_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("fwmark");
        QTest::addColumn<bool>("hasFwmark");
        QTest::addColumn<QStringList>("warnings");

        // "off" means no mark, which reads as -1 together with hasFwmark() false.
        QTest::newRow("no mark") << QByteArray("k1\tk2\t51820\toff") << 51820 << -1 << false
                                 << QStringList();
        // The mark is hexadecimal: 0x1c is 16 + 12 = 28.
        QTest::newRow("mark with 0x")
            << QByteArray("k1\tk2\t51820\t0x1c") << 51820 << 28 << true << QStringList();
        // Without the 0x the digits are still read as hexadecimal; a decimal reading of ca6c would
        // fail. Port 0 is accepted without a warning.
        QTest::newRow("mark without 0x")
            << QByteArray("k1\tk2\t0\tca6c") << 0 << 0xca6c << true << QStringList();
        // A port that cannot be read becomes 0 with a warning, and the link is kept with its other
        // fields.
        QTest::newRow("port not a number")
            << QByteArray("k1\tk2\tabc\toff") << 0 << -1 << false
            << QStringList { "Can not parse port of wire guard interface \"wg7\" , value is not "
                             "an integer: \"abc\"" };
        // The comparison with "off" is case sensitive. "Off" is taken for a number and fails, so
        // the mark is 0 while hasFwmark() still answers true.
        QTest::newRow("mark not a number, Off is not off")
            << QByteArray("k1\tk2\t1\tOff") << 1 << 0 << true
            << QStringList { "Can not parse fwmark of wire guard interface \"wg7\" , value is "
                             "not an integer: \"Off\"" };
        // The carriage return must be gone before the last field is compared: "off\r" would
        // otherwise count as a bad mark and give a warning.
        QTest::newRow("line ends in CR LF")
            << QByteArray("k1\tk2\t51820\toff\r\n") << 51820 << -1 << false << QStringList();
    }

    void interfaceFields()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, port);
        QFETCH(int, fwmark);
        QFETCH(bool, hasFwmark);
        QFETCH(QStringList, warnings);

        // The capture has to start before the parse, since the warnings are written while parsing.
        LogCapture log;
        WireGuardDumpParser parser;
        parser.parse("wg7", line);
        QCOMPARE(parser.interfaces().size(), 1);
        const WireGuardInterfaceDump link = parser.interfaces().first();
        QCOMPARE(link.name(), QStringLiteral("wg7"));
        QCOMPARE(link.privateKey(), QStringLiteral("k1"));
        QCOMPARE(link.publicKey(), QStringLiteral("k2"));
        QCOMPARE(link.listeningPort(), port);
        QCOMPARE(link.fwmark(), fwmark);
        QCOMPARE(link.hasFwmark(), hasFwmark);
        QVERIFY(link.peers().isEmpty());
        QCOMPARE(log.lines(QtWarningMsg), warnings);
    }

    void peersInLineOrder()
    {
        LogCapture log;
        WireGuardDumpParser parser;
        // The interface line comes first and the peers after it; the list keeps the order of the
        // lines, which the two at() calls below rely on.
        parser.parse("wg7", interfaceLine + firstPeer + secondPeer);
        QCOMPARE(parser.interfaces().size(), 1);
        const QList<WireGuardPeerDump> peers = parser.interfaces().first().peers();
        QCOMPARE(peers.size(), 2);

        const WireGuardPeerDump bare = peers.at(0);
        QCOMPARE(bare.publicKey(), QStringLiteral("cGVlcjE="));
        QVERIFY(!bare.hasPresharedKey());
        QVERIFY(bare.presharedKey().isEmpty());
        QVERIFY(bare.endpoint().isNull());
        // "(none)" yields a null endpoint, and a null endpoint has port 0.
        QCOMPARE(bare.endpoint().port(), 0);
        QVERIFY(bare.allowedIps().isEmpty());
        QVERIFY(!bare.latestHandshake().isValid());
        QCOMPARE(bare.receivedBytes(), quint64(0));
        QCOMPARE(bare.persistentKeepalive(), 0);
        QVERIFY(!bare.hasPersistentKeepalive());

        const WireGuardPeerDump full = peers.at(1);
        QCOMPARE(full.presharedKey(), QStringLiteral("cHNr"));
        QVERIFY(full.hasPresharedKey());
        QCOMPARE(full.endpoint().address(), QHostAddress("2001:db8::1"));
        QCOMPARE(full.endpoint().port(), 51820);
        QCOMPARE(full.allowedIps().size(), 2);
        QCOMPARE(full.allowedIps().at(0).address(), QHostAddress("192.0.2.0"));
        QCOMPARE(full.allowedIps().at(0).prefixLength(), 24);
        QCOMPARE(full.allowedIps().at(1).address(), QHostAddress("2001:db8::"));
        QCOMPARE(full.allowedIps().at(1).prefixLength(), 64);
        // 1700000000 seconds after the epoch is 14 November 2023, 22:13:20 UTC.
        QCOMPARE(
            full.latestHandshake(), QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20), Qt::UTC));
        // Two QDateTime values are equal when they name the same instant, whatever their time
        // zone, so UTC has to be checked on its own.
        QCOMPARE(full.latestHandshake().timeSpec(), Qt::UTC);
        QCOMPARE(full.receivedBytes(), quint64(1234));
        // The largest 64-bit value must arrive whole, neither clamped nor negative.
        QCOMPARE(full.sentBytes(), std::numeric_limits<quint64>::max());
        QCOMPARE(full.persistentKeepalive(), 25);
        QVERIFY(full.hasPersistentKeepalive());

        QCOMPARE(log.lines(QtWarningMsg), QStringList());
    }

    // Bad numbers inside a well-formed peer line never end the parse.
    void peerFieldsThatAreNotNumbers()
    {
        LogCapture log;
        WireGuardDumpParser parser;
        // From the fourth field on, this peer holds one good and one bad network, then "soon",
        // "-1", "x" and "every" where numbers belong. The count of eight fields is right, so the
        // line itself is accepted.
        parser.parse("wg7",
            interfaceLine + "cGVlcjE=\t(none)\t(none)\t198.51.100.0/24,bad\tsoon\t-1\tx\tevery\n");
        QCOMPARE(parser.interfaces().size(), 1);
        QCOMPARE(parser.interfaces().first().peers().size(), 1);
        const WireGuardPeerDump peer = parser.interfaces().first().peers().first();
        // The bad entry is left out of the list, and the good one beside it stays.
        QCOMPARE(peer.allowedIps().size(), 1);
        QCOMPARE(peer.allowedIps().first().address(), QHostAddress("198.51.100.0"));
        QVERIFY(!peer.latestHandshake().isValid());
        // "-1" is not a valid unsigned number and gives 0; it must not wrap round to a huge count.
        QCOMPARE(peer.receivedBytes(), quint64(0));
        QCOMPARE(peer.sentBytes(), quint64(0));
        QCOMPARE(peer.persistentKeepalive(), 0);
        const QStringList warnings = log.lines(QtWarningMsg);
        // Both warnings stem from the network "bad": one for the text itself, one for skipping the
        // entry. The four bad numbers are replaced by their defaults without a word.
        QCOMPARE(warnings.size(), 2);
        QVERIFY2(warnings.at(0).startsWith("Unknown network protocol"), qPrintable(warnings.at(0)));
        QCOMPARE(warnings.at(1), QStringLiteral("Skipping invalid CidrAddress \"bad\""));
    }

    // A number outside what a date holds is no handshake, not some date in 1969.
    void handshakeRange_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QDateTime>("handshake");
        QTest::addColumn<int>("warnings");

        QTest::newRow("first second")
            << QByteArray("1") << QDateTime(QDate(1970, 1, 1), QTime(0, 0, 1), Qt::UTC) << 0;
        // The last second of the year 9999 still counts as a handshake and passes without a
        // warning.
        QTest::newRow("year 9999")
            << QByteArray("253402300799")
            << QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC) << 0;
        // Zero is how the tool says that no handshake has happened, so it gives an invalid date
        // and, unlike the rows below, no warning.
        QTest::newRow("never") << QByteArray("0") << QDateTime() << 0;
        QTest::newRow("before the epoch") << QByteArray("-1") << QDateTime() << 1;
        // Seconds become milliseconds: 9223372036854776 * 1000 = 9223372036854776000, which is 193
        // more than the largest signed 64-bit number, 9223372036854775807. One second less would
        // still fit.
        QTest::newRow("milliseconds overflow")
            << QByteArray("9223372036854776") << QDateTime() << 1;
        QTest::newRow("largest number") << QByteArray("9223372036854775807") << QDateTime() << 1;
    }

    void handshakeRange()
    {
        QFETCH(QByteArray, field);
        QFETCH(QDateTime, handshake);
        QFETCH(int, warnings);

        LogCapture log;
        WireGuardDumpParser parser;
        parser.parse(
            "wg7", interfaceLine + "cGVlcjE=\t(none)\t(none)\t(none)\t" + field + "\t0\t0\toff\n");
        QCOMPARE(parser.interfaces().size(), 1);
        QCOMPARE(parser.interfaces().first().peers().size(), 1);
        const QDateTime read = parser.interfaces().first().peers().first().latestHandshake();
        // Validity is compared first and the date only when one is expected, so the rows with a
        // default QDateTime ask for an invalid date and nothing more.
        QCOMPARE(read.isValid(), handshake.isValid());
        if (handshake.isValid())
            QCOMPARE(read, handshake);
        QCOMPARE(log.lines(QtWarningMsg).size(), warnings);
    }

    void malformedLines_data()
    {
        QTest::addColumn<QByteArray>("dump");
        QTest::addColumn<int>("interfaces");
        QTest::addColumn<int>("peers");
        QTest::addColumn<QStringList>("warnings");

        // The link does not exist, so the tool printed nothing.
        QTest::newRow("empty") << QByteArray() << 0 << 0 << QStringList();
        // Without a good interface line there is no link to hang peers on, so the well-formed peer
        // behind it is lost too and the result is empty.
        QTest::newRow("interface line of 3 fields")
            << "k1\tk2\t51820\n" + firstPeer << 0 << 0
            << QStringList { "Expected 4 fields but got 3 Bailing out.",
                   "Cannot parse interface, bailing out!" };
        // The first bad peer line ends the parse. The link and the two peers before it stay, while
        // the good peer after it is not read: 1 interface, 2 peers.
        QTest::newRow("peer line of 7 fields after two good peers")
            << interfaceLine + firstPeer + secondPeer + "k\t(none)\t(none)\t(none)\t0\t0\t0\n"
                + firstPeer
            << 1 << 2
            << QStringList { "Expected 8 fields but got 7 Bailing out.",
                   "Cannot parse peer, bailing out!" };
        // An empty line is not skipped. Split at tabs it gives one empty field, so it counts as a
        // bad peer line and the second peer behind it is not read.
        QTest::newRow("empty line among peers")
            << interfaceLine + firstPeer + "\n" + secondPeer << 1 << 1
            << QStringList { "Expected 8 fields but got 1 Bailing out.",
                   "Cannot parse peer, bailing out!" };
    }

    void malformedLines()
    {
        QFETCH(QByteArray, dump);
        QFETCH(int, interfaces);
        QFETCH(int, peers);
        QFETCH(QStringList, warnings);

        LogCapture log;
        WireGuardDumpParser parser;
        parser.parse("wg7", dump);
        QCOMPARE(parser.interfaces().size(), interfaces);
        // first() must not be called on an empty list, so the peers are counted only when a link
        // is expected.
        if (interfaces)
            QCOMPARE(parser.interfaces().first().peers().size(), peers);
        QCOMPARE(log.lines(QtWarningMsg), warnings);
    }

    void eachParseReplacesTheLast()
    {
        WireGuardDumpParser parser;
        parser.parse("wg7", interfaceLine + firstPeer + secondPeer);
        // The parser is used again without a reset: neither the link wg7 nor its second peer may
        // show up in the new result.
        parser.parse("wg8", "k3\tk4\t1\toff\n" + firstPeer);
        QCOMPARE(parser.interfaces().size(), 1);
        QCOMPARE(parser.interfaces().first().name(), QStringLiteral("wg8"));
        QCOMPARE(parser.interfaces().first().peers().size(), 1);
        // An empty dump must clear the result as well; stale records would make a vanished link
        // look alive.
        parser.parse("wg9", QByteArray());
        QVERIFY(parser.interfaces().isEmpty());
    }

    // A link whose name begins with another link's name is a link of its own.
    void allLinks()
    {
        LogCapture log;
        WireGuardDumpParser parser;
        // In the dump of all links each line starts with the link's name as an extra field. "wg0"
        // is a prefix of "wg01", so lines must be grouped by the whole field and not by how they
        // begin.
        parser.parseAll("wg0\t" + interfaceLine + "wg0\t" + firstPeer + "wg0\t" + secondPeer
            + "wg01\tk5\tk6\t1\t0x2\n" + "wg01\t" + firstPeer);
        const QList<WireGuardInterfaceDump> links = parser.interfaces();
        QCOMPARE(links.size(), 2);
        QCOMPARE(links.at(0).name(), QStringLiteral("wg0"));
        QCOMPARE(links.at(0).peers().size(), 2);
        QCOMPARE(links.at(0).peers().at(1).persistentKeepalive(), 25);
        QCOMPARE(links.at(1).name(), QStringLiteral("wg01"));
        QCOMPARE(links.at(1).publicKey(), QStringLiteral("k6"));
        // The mark 0x2 belongs to the second link, which shows that its interface line was read as
        // one and not as a peer of wg0.
        QCOMPARE(links.at(1).fwmark(), 2);
        QCOMPARE(links.at(1).peers().size(), 1);
        QCOMPARE(log.lines(QtWarningMsg), QStringList());

        // The second wg0 line has too few fields once the name is taken off. That ends the whole
        // parse: wg0 stays without peers, and the good line of wg1 is not reached.
        parser.parseAll("wg0\t" + interfaceLine + "wg0\tk\t(none)\n" + "wg1\t" + interfaceLine);
        QCOMPARE(parser.interfaces().size(), 1);
        QVERIFY(parser.interfaces().first().peers().isEmpty());
        // Only the last warning is compared; it is the one that says the parse was given up.
        QCOMPARE(log.lines(QtWarningMsg).last(), QStringLiteral("Cannot parse peer, bailing out!"));
    }

    void endpointFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("warned");

        QTest::newRow("IPv4") << "1.2.3.4:51820" << QString("1.2.3.4") << 51820 << false;
        // The brackets separate the address from the port, as an IPv6 address has colons of its
        // own, and they are not part of the result.
        QTest::newRow("IPv6 in brackets")
            << "[fe80::1]:51820" << QString("fe80::1") << 51820 << false;
        QTest::newRow("no colon") << "1.2.3.4" << QString() << 0 << true;
        QTest::newRow("port not a number") << "1.2.3.4:http" << QString() << 0 << true;
        // A host name is not looked up. The endpoint is null and its port is 0 although 80 is a
        // good number, and this happens without a warning.
        QTest::newRow("host name") << "server:80" << QString() << 0 << false;
        QTest::newRow("negative port") << "1.2.3.4:-5" << QString() << 0 << true;
    }

    void endpointFromText()
    {
        QFETCH(QString, text);
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(bool, warned);

        LogCapture log;
        const Endpoint endpoint(text);
        QCOMPARE(endpoint.address(), QHostAddress(address));
        QCOMPARE(endpoint.port(), port);
        // Rows that expect no endpoint give a null QString as address, which this line relies on;
        // an empty but non-null text would turn the expectation round.
        QCOMPARE(endpoint.isNull(), address.isNull());
        QCOMPARE(!log.lines(QtWarningMsg).isEmpty(), warned);
    }

    void endpointWithNegativePort()
    {
        LogCapture log;
        // The address is good, yet the negative port makes the whole endpoint null and its port 0.
        const Endpoint endpoint(QHostAddress("198.51.100.1"), -5);
        QVERIFY(endpoint.isNull());
        QCOMPARE(endpoint.port(), 0);
        QCOMPARE(log.lines(QtWarningMsg),
            QStringList { "Port -5  may not be negative! . Endpoint is now invalid!" });
        // The other way round: a good port is dropped when there is no address, so a null endpoint
        // does not carry a stray port.
        QCOMPARE(Endpoint(QHostAddress(), 80).port(), 0);
    }

    void cidrAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("prefix");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("expectedPrefix");
        QTest::addColumn<QString>("warning");

        // A prefix of -1 means: parse the text as a whole.
        QTest::newRow("IPv4 network")
            << "198.51.100.0/24" << -1 << QString("198.51.100.0") << 24 << QString();
        QTest::newRow("IPv6 network")
            << "2001:db8::/64" << -1 << QString("2001:db8::") << 64 << QString();
        // Text without a usable network gives a null address and prefix 0.
        QTest::newRow("not a subnet")
            << "bad" << -1 << QString() << 0 << "Unknown network protocol";
        // 32 is the longest prefix IPv4 allows; the next row is one past it.
        QTest::newRow("IPv4 prefix 32")
            << "198.51.100.1" << 32 << QString("198.51.100.1") << 32 << QString();
        QTest::newRow("IPv4 prefix 33")
            << "198.51.100.0" << 33 << QString() << 0 << "Prefix 33  is to long for ";
        // The limit depends on the address family: 129 is one past the 128 bits of IPv6.
        QTest::newRow("IPv6 prefix 129")
            << "2001:db8::" << 129 << QString() << 0 << "Prefix 129  is to long for ";
        // The value is -2 because -1 is taken as this table's sign for parsing the text as a
        // whole.
        QTest::newRow("negative prefix")
            << "198.51.100.0" << -2 << QString() << 0 << "Prefix -2  may not be negative!";
    }

    void cidrAddress()
    {
        QFETCH(QString, text);
        QFETCH(int, prefix);
        QFETCH(QString, address);
        QFETCH(int, expectedPrefix);
        QFETCH(QString, warning);

        LogCapture log;
        const CidrAddress network = prefix == -1 ? CidrAddress(text) : CidrAddress(text, prefix);
        QCOMPARE(network.address(), QHostAddress(address));
        QCOMPARE(network.prefixLength(), expectedPrefix);
        QCOMPARE(network.isNull(), address.isNull());
        const QStringList warnings = log.lines(QtWarningMsg);
        // With no warning expected the log must be empty. Otherwise the first warning need only
        // begin with the row's text, so what follows it is left open.
        if (warning.isEmpty())
            QCOMPARE(warnings, QStringList());
        else
            QVERIFY2(!warnings.isEmpty() && warnings.first().startsWith(warning),
                qPrintable(warnings.join('\n')));
    }
};

KELVORAN_TEST_MAIN(WireGuardDumpTest)
#include "tst_wireguarddump.moc"
