/*
 * Pins the bytes that ScrambleTransform puts on the wire, then runs the relay program over
 * loopback sockets and holds its traffic to the same transform. The helper applied() is the link:
 * the table rows and the closed form in randomPackets() check it first, and the wire tests then
 * use it to compute what the relay should emit. Argument parsing is tested directly through
 * parseRelayOptions() and again through the program's exit code and standard error. In the wire
 * tests the server socket has to be bound before the relay starts, since its port is one of the
 * relay's arguments, and traffic may start only after the listening line has been read.
 */
#include "TestMain.h"

#include "RelayOptions.h"
#include "ScrambleTransform.h"

#include <QByteArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>
#include <grp.h>
#include <unistd.h>

// QTest keeps table values in QVariant, so the enum has to be a registered metatype before
// addColumn and QFETCH can carry it. The macro has to stand at global scope, ahead of the first
// use.
Q_DECLARE_METATYPE(ScrambleTransform::Method)

namespace {

using Method = ScrambleTransform::Method;

// Runs one packet through a newly built transform, so no state passes from one call to the next.
// The packet comes in by value and data() detaches it, which leaves the caller's copy as the
// untouched reference. The transform works in place and keeps the length.
QByteArray applied(Method method, const QByteArray &mask, QByteArray packet, bool send)
{
    const ScrambleTransform transform(method, mask.toStdString());
    auto *data = reinterpret_cast<uint8_t *>(packet.data());
    if (send)
        transform.send(data, size_t(packet.size()));
    else
        transform.receive(data, size_t(packet.size()));
    return packet;
}

// Byte i is (i * 7 + 3) mod 256, so counting(2) is 03 0a. As 7 is odd, no value repeats within 256
// consecutive bytes, and a byte that ends up in the wrong place shows in a comparison.
QByteArray counting(int size)
{
    QByteArray packet(size, 0);
    for (int i = 0; i < size; ++i)
        packet[i] = char(i * 7 + 3);
    return packet;
}

// The relay, as the user when the test runs as root: client mode refuses root.
class RelayProcess : public QProcess {
protected:
    // Runs in the child between fork and exec, so only the relay loses its rights and the test
    // itself stays root.
    void setupChildProcess() override
    {
        if (geteuid() == 0) {
            const gid_t nobody = 65534;
            // The order matters: groups and group id go first, because after setresuid the child
            // no longer has the right to change them. If a step fails, _exit ends the child before
            // exec, so the relay is not started as root by mistake, and it skips the exit handlers
            // copied from the parent.
            if (setgroups(1, &nobody) != 0 || setresgid(nobody, nobody, nobody) != 0
                || setresuid(nobody, nobody, nobody) != 0)
                _exit(127);
        }
    }
};

// Listening without a port number lets the system choose one. The listener closes on return, which
// frees the port for the relay; the number is a choice and not a reservation.
QString freeLocalPort()
{
    QTcpServer tcp;
    tcp.listen(QHostAddress::LocalHost);
    return QString::number(tcp.serverPort());
}

} // namespace

// The scramble transform against the worked examples of the servers' wire,
// and the relay program on the loopback.
class TestScrambleRelay : public QObject {
    Q_OBJECT

private slots:
    void transform_data()
    {
        QTest::addColumn<Method>("method");
        QTest::addColumn<QByteArray>("mask");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("wire");
        const QByteArray p = QByteArray::fromHex("010203040506");
        const QByteArray q = QByteArray::fromHex("001122334455");
        // The mask repeats along the packet: "ab" is 61 62, so 01^61 = 60, 02^62 = 60, 03^61 = 62
        // and so on.
        QTest::newRow("xormask") << Method::XorMask << QByteArray("ab") << p
                                 << QByteArray::fromHex("606062666464");
        // Byte i is XORed with i + 1. The plain bytes are exactly 01 to 06, so all of them cancel
        // to zero.
        QTest::newRow("xorptrpos")
            << Method::XorPtrPos << QByteArray() << p << QByteArray::fromHex("000000000000");
        // The first byte keeps its place and only the bytes after it are turned round.
        QTest::newRow("reverse") << Method::Reverse << QByteArray() << p
                                 << QByteArray::fromHex("010605040302");
        // Here the plain bytes cancel against their own position keys, which leaves (k + 1) ^
        // mask[k % 2] after the first byte. That is why the wire equals that of the xormask row.
        QTest::newRow("obfuscate, the key sequence")
            << Method::Obfuscate << QByteArray("ab") << p << QByteArray::fromHex("606062666464");
        // These plain bytes do not cancel, so the row shows the reversal too. Wire byte 1 comes
        // from the last plain byte: 55 ^ 06 ^ 02 ^ 62 = 33, where 06 is its position before the
        // reversal and 02 the one after.
        QTest::newRow("obfuscate")
            << Method::Obfuscate << QByteArray("ab") << q << QByteArray::fromHex("613323514577");
        for (const auto &[name, method] :
            { std::pair { "xormask", Method::XorMask }, { "xorptrpos", Method::XorPtrPos },
                { "reverse", Method::Reverse }, { "obfuscate", Method::Obfuscate } })
            QTest::addRow("%s, empty packet", name)
                << method << QByteArray("ab") << QByteArray() << QByteArray();
        const QByteArray one = QByteArray::fromHex("5a");
        QTest::newRow("xormask, one byte")
            << Method::XorMask << QByteArray("ab") << one << QByteArray::fromHex("3b");
        QTest::newRow("xorptrpos, one byte")
            << Method::XorPtrPos << QByteArray() << one << QByteArray::fromHex("5b");
        QTest::newRow("reverse, one byte") << Method::Reverse << QByteArray() << one << one;
        QTest::newRow("reverse, two bytes")
            << Method::Reverse << QByteArray() << QByteArray::fromHex("0102")
            << QByteArray::fromHex("0102");
        QTest::newRow("obfuscate, one byte")
            << Method::Obfuscate << QByteArray("ab") << one << QByteArray::fromHex("3b");
        // The position key wraps: byte 254 gets ff, 255 gets 00, 256 gets 01.
        QByteArray zeros(258, 0);
        // With an all-zero packet the wire is the key sequence itself, so the expected bytes can
        // be written down directly.
        QByteArray keys(258, 0);
        for (int i = 0; i < keys.size(); ++i)
            keys[i] = char((i + 1) % 256);
        // Checks the expected table itself at the wrap, so that a slip in the loop above is not
        // taken for a fault of the transform.
        QCOMPARE(keys.mid(254, 4), QByteArray::fromHex("ff000102"));
        QTest::newRow("xorptrpos, over 256 bytes")
            << Method::XorPtrPos << QByteArray() << zeros << keys;
        QTest::newRow("xormask, mask longer than the packet")
            << Method::XorMask << QByteArray("abcdefgh") << QByteArray::fromHex("000000")
            << QByteArray("abc");
        // The mask index is the position in the packet modulo the mask length: byte 6 takes mask[6
        // % 3], which is "a" again.
        QTest::newRow("xormask, the mask restarts every packet")
            << Method::XorMask << QByteArray("abc") << QByteArray(7, 0) << QByteArray("abcabca");
    }
    void transform()
    {
        QFETCH(Method, method);
        QFETCH(QByteArray, mask);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, wire);
        // Both directions start from the table and not from each other's result, so an error that
        // send and receive share cannot cancel out. Hex keeps unprintable bytes readable in a
        // failure message.
        QCOMPARE(applied(method, mask, plain, true).toHex(), wire.toHex());
        QCOMPARE(applied(method, mask, wire, false).toHex(), plain.toHex());
    }

    // Random packets of every size up to past 256 bytes: receiving undoes
    // sending, and obfuscate matches its closed form.
    void randomPackets()
    {
        const QByteArray mask("K3lv\x01\xff mask");
        auto *random = QRandomGenerator::global();
        // The step grows with the size: 0 to 16 one by one, then 18, 20 and so on to 32, then 35.
        // Long packets are reached without hundreds of rounds.
        for (int size = 0; size < 600; size += 1 + size / 16) {
            QByteArray packet(size, 0);
            // fillRange writes whole 32-bit words, so it gets size / 4 of them and the loop below
            // draws the remaining bytes singly. For size 7 that is one word and then bytes 4 to 6.
            random->fillRange(reinterpret_cast<quint32 *>(packet.data()), size / 4);
            for (int i = size / 4 * 4; i < size; ++i)
                packet[i] = char(random->bounded(256));
            for (const Method method :
                { Method::XorMask, Method::XorPtrPos, Method::Reverse, Method::Obfuscate }) {
                const QByteArray wire = applied(method, mask, packet, true);
                QCOMPARE(applied(method, mask, wire, false), packet);
                if (size > 2 && method != Method::XorPtrPos)
                    QVERIFY(wire != packet);
            }
            const QByteArray wire = applied(Method::Obfuscate, mask, packet, true);
            for (int k = 0; k < size; ++k) {
                const int n = size;
                const uint8_t expected = k == 0 ? uint8_t(packet[0] ^ mask[0])
                                                : uint8_t(packet[n - k] ^ ((n - k + 1) % 256)
                                                    ^ ((k + 1) % 256) ^ mask[k % mask.size()]);
                QCOMPARE(uint8_t(wire[k]), expected);
            }
        }
    }

    void arguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("refusal"); // empty: accepted
        const QStringList client { "client", "udp", "15000", "198.51.100.10", "1194" };
        const QStringList server { "server", "tcp", "198.51.100.10", "443", "127.0.0.1", "443" };
        QTest::newRow("client obfuscate") << client + QStringList { "obfuscate", "mask" } << "";
        QTest::newRow("server xormask") << server + QStringList { "xormask", "m" } << "";
        QTest::newRow("reverse") << client + QStringList { "reverse" } << "";
        // Ports 1 and 65535 are the two ends of the accepted range; the refused rows below use 0
        // and 65536, the nearest values outside it.
        QTest::newRow("xorptrpos over IPv6")
            << QStringList { "client", "tcp", "1", "2001:db8::10", "65535", "xorptrpos" } << "";
        QTest::newRow("unknown method")
            << client + QStringList { "xor", "m" } << "unknown scramble method: xor";
        QTest::newRow("xormask without mask")
            << client + QStringList { "xormask" } << "scramble method xormask needs a mask";
        // An empty mask argument gets the same refusal as a missing one, so a method that needs a
        // mask cannot run with an empty key.
        QTest::newRow("obfuscate with an empty mask")
            << client + QStringList { "obfuscate", "" } << "scramble method obfuscate needs a mask";
        QTest::newRow("reverse with a mask")
            << client + QStringList { "reverse", "m" } << "scramble method reverse takes no mask";
        QTest::newRow("port 0") << QStringList { "client", "udp", "0", "198.51.100.10", "1194",
            "reverse" } << "port outside 1-65535: 0";
        QTest::newRow("port 65536") << QStringList { "client", "udp", "15000", "198.51.100.10",
            "65536", "reverse" } << "port outside 1-65535: 65536";
        // A number parser that takes a leading sign would read this as port 80; the option has to
        // consist of digits.
        QTest::newRow("port with a sign") << QStringList { "client", "udp", "+80", "198.51.100.10",
            "1194", "reverse" } << "port outside 1-65535: +80";
        QTest::newRow("host name") << QStringList { "client", "udp", "15000", "vpn.example", "1194",
            "reverse" } << "not an IP address: vpn.example";
        QTest::newRow("unknown protocol")
            << QStringList { "client", "sctp", "15000", "198.51.100.10", "1194", "reverse" }
            << "unknown protocol: sctp";
        // The refusal column holds only the start of the message: the comparison cuts the text to
        // that length, so the rest of the usage text can change freely.
        QTest::newRow("unknown mode") << QStringList { "relay", "udp", "15000", "198.51.100.10",
            "1194", "reverse" } << "usage:";
        QTest::newRow("extra argument")
            << client + QStringList { "xormask", "m", "extra" } << "usage:";
        QTest::newRow("nothing") << QStringList() << "usage:";
    }
    void arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, refusal);
        std::vector<std::string> list;
        for (const QString &argument : arguments)
            list.push_back(argument.toStdString());
        const auto parsed = parseRelayOptions(list);
        const auto *refused = std::get_if<RelayRefusal>(&parsed);
        QCOMPARE(
            refused ? QString::fromStdString(refused->message).left(refusal.size()) : QString(),
            refusal);
        if (refused)
            QCOMPARE(refused->exit, RelayExit::BadArguments);
    }

    // The program checks everything before it binds: a bad argument is
    // reported as such even when the port is taken, and a taken port only
    // after the arguments passed.
    void programRefusals_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("bad method, port taken") << "xor" << 64 << "unknown scramble method: xor";
        QTest::newRow("port taken") << "reverse" << 69 << "cannot listen on udp 127.0.0.1:";
    }
    void programRefusals()
    {
        QFETCH(QString, method);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QUdpSocket taken;
        // Without a port the system chooses one, and the socket holds it until the test ends, so
        // it is taken in both rows. The explicit QHostAddress selects the overload for an address;
        // the bare enumerator also converts to the one for a port number.
        QVERIFY(taken.bind(QHostAddress(QHostAddress::LocalHost)));
        RelayProcess relay;
        relay.start(KELVORAN_SCRAMBLE_PROGRAM,
            { "client", "udp", QString::number(taken.localPort()), "198.51.100.10", "1194",
                method });
        QVERIFY(relay.waitForFinished(kelvoran::test::scaled(10000)));
        QCOMPARE(relay.exitCode(), exitCode);
        // The listening line goes to standard output, so an empty output shows that the relay did
        // not announce itself before it refused.
        QCOMPARE(relay.readAllStandardOutput(), QByteArray());
        const QByteArray error = relay.readAllStandardError();
        QVERIFY2(error.startsWith("scramble relay: " + message.toUtf8()), error);
        QCOMPARE(error.count('\n'), 1);
    }

    // OpenVPN's packets through the client relay: on the wire each packet is
    // scrambled as the servers expect (TCP: the length prefix in the clear,
    // the packet alone transformed, whatever the segmentation), and the
    // answers come back unscrambled.
    void programOnTheWire_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::addColumn<Method>("method");
        QTest::addColumn<QString>("methodName");
        for (const bool tcp : { false, true }) {
            for (const auto &[name, method] :
                { std::pair { "xormask", Method::XorMask }, { "xorptrpos", Method::XorPtrPos },
                    { "reverse", Method::Reverse }, { "obfuscate", Method::Obfuscate } })
                QTest::addRow("%s %s", tcp ? "tcp" : "udp", name) << tcp << method << name;
        }
    }
    void programOnTheWire()
    {
        QFETCH(bool, tcp);
        QFETCH(Method, method);
        QFETCH(QString, methodName);
        // Only methods that need a mask get one, because the relay refuses a mask for the others.
        // The space in it checks that the mask travels as one argument.
        const QByteArray mask = ScrambleTransform::needsMask(method) ? "wire mask" : "";
        QUdpSocket udpServer;
        QTcpServer tcpServer;
        QVERIFY(tcp ? tcpServer.listen(QHostAddress::LocalHost)
                    : udpServer.bind(QHostAddress(QHostAddress::LocalHost)));
        const quint16 serverPort = tcp ? tcpServer.serverPort() : udpServer.localPort();
        const QString localPort = freeLocalPort();
        RelayProcess relay;
        QStringList arguments { "client", tcp ? "tcp" : "udp", localPort, "127.0.0.1",
            QString::number(serverPort), methodName };
        if (!mask.isEmpty())
            arguments << QString::fromLatin1(mask);
        relay.start(KELVORAN_SCRAMBLE_PROGRAM, arguments);
        // The listening line is the signal that packets may be sent.
        QTRY_VERIFY2(relay.canReadLine(), relay.readAllStandardError());
        QCOMPARE(relay.readLine(),
            "Scramble relay listening on 127.0.0.1:" + localPort.toLatin1() + "/"
                + (tcp ? "tcp" : "udp") + ", " + methodName.toLatin1() + "\n");
        // The line compared above has no room for the mask, and standard error must not give it
        // away either.
        if (!mask.isEmpty())
            QVERIFY(!relay.readAllStandardError().contains(mask));

        // The 300-byte packet takes the position key past its wrap at 256 and needs both bytes of
        // the TCP length prefix. The short packets after it would show anything left over from a
        // longer one.
        const QList<QByteArray> packets { counting(1), counting(14), counting(300),
            QByteArray::fromHex("38"), counting(2) };
        if (!tcp) {
            // One socket sends all the packets, so its port stays the same and the relay's answers
            // find their way back to it. Each round trip ends before the next packet is sent, so
            // the order of datagrams plays no part.
            QUdpSocket openVpn;
            for (const QByteArray &packet : packets) {
                openVpn.writeDatagram(packet, QHostAddress::LocalHost, quint16(localPort.toInt()));
                QTRY_VERIFY(udpServer.hasPendingDatagrams());
                QHostAddress from;
                quint16 fromPort = 0;
                QByteArray datagram(int(udpServer.pendingDatagramSize()), 0);
                udpServer.readDatagram(datagram.data(), datagram.size(), &from, &fromPort);
                QCOMPARE(datagram.toHex(), applied(method, mask, packet, true).toHex());
                // The scrambled datagram goes back unchanged to the address it came from, so the
                // relay has to undo its own transform to deliver the plain packet.
                udpServer.writeDatagram(datagram, from, fromPort);
                QTRY_VERIFY(openVpn.hasPendingDatagrams());
                QByteArray answer(int(openVpn.pendingDatagramSize()), 0);
                openVpn.readDatagram(answer.data(), answer.size());
                QCOMPARE(answer.toHex(), packet.toHex());
            }
        } else {
            relayTcp(tcpServer, localPort, method, mask, packets);
            // A failed check inside relayTcp() returns only from that method, so the failure has
            // to be looked up here to stop the test.
            if (QTest::currentTestFailed())
                return;
        }
        relay.terminate();
        QVERIFY(relay.waitForFinished(kelvoran::test::scaled(5000)));
        QCOMPARE(relay.exitCode(), 0);
    }
    void clientModeRefusesRoot()
    {
        if (geteuid() != 0)
            QSKIP("needs root to show the refusal");
        // A plain QProcess on purpose: RelayProcess would give up root before the program could
        // refuse it.
        QProcess relay;
        relay.start(KELVORAN_SCRAMBLE_PROGRAM,
            { "client", "udp", freeLocalPort(), "198.51.100.10", "1194", "reverse" });
        QVERIFY(relay.waitForFinished(kelvoran::test::scaled(10000)));
        QCOMPARE(relay.exitCode(), 65);
    }

private:
    // Packets of one TCP stream, split anywhere, through the relay and back.
    void relayTcp(QTcpServer &tcpServer, const QString &localPort, Method method,
        const QByteArray &mask, const QList<QByteArray> &packets)
    {
        QByteArray onTheWire;
        QByteArray back;
        QTcpSocket openVpn;
        openVpn.connectToHost(QHostAddress::LocalHost, quint16(localPort.toInt()));
        QVERIFY(openVpn.waitForConnected(kelvoran::test::scaled(5000)));
        // Nothing has been sent yet, so the relay has to open its connection to the server as soon
        // as a client connects, without waiting for data.
        QTRY_VERIFY(tcpServer.hasPendingConnections());
        QTcpSocket *wire = tcpServer.nextPendingConnection();
        QByteArray stream;
        QByteArray expected;
        for (const QByteArray &packet : packets) {
            // The length as two bytes, high byte first: 300 is "12c" in hex, padded to "012c",
            // which gives 01 2c. The padding also gives fromHex an even number of digits.
            const QByteArray prefix
                = QByteArray::fromHex(QByteArray::number(packet.size(), 16).rightJustified(4, '0'));
            stream += prefix + packet;
            expected += prefix + applied(method, mask, packet, true);
        }
        // Segments that split prefixes and packets anywhere.
        for (int at = 0; at < stream.size();) {
            // The pieces follow from the offset alone, so they are the same in every run: 1 byte,
            // then 14, 2 and 28. The first cut falls inside the first prefix, and the second piece
            // runs over a whole packet into the next one. The result is at least 1, so the loop
            // ends.
            const int piece = 1 + (at * 13) % 97;
            openVpn.write(stream.mid(at, piece));
            openVpn.flush();
            at += piece;
            QCoreApplication::processEvents();
        }
        // The compared expression collects what has arrived each time the macro evaluates it. The
        // wait is for the size alone; the content is compared once afterwards.
        QTRY_COMPARE_WITH_TIMEOUT((onTheWire += wire->readAll()).size(), expected.size(), 10000);
        QCOMPARE(onTheWire.toHex(), expected.toHex());
        // The same scrambled stream goes back in parts of five bytes that ignore where packets
        // begin, and the relay has to return the plain stream with its prefixes intact.
        for (int at = 0; at < expected.size(); at += 5)
            wire->write(expected.mid(at, 5));
        wire->flush();
        QTRY_COMPARE_WITH_TIMEOUT((back += openVpn.readAll()).size(), stream.size(), 10000);
        QCOMPARE(back.toHex(), stream.toHex());
    }
};

KELVORAN_TEST_MAIN(TestScrambleRelay)
#include "tst_scramblerelay.moc"
