/*
 * Checks the WebSocket tunnel from its single pieces up to whole processes. The table-driven tests
 * compare tokens, upgrade heads, frames, forward arguments and a log line with fixed bytes or
 * text, and feed the parsers input they must refuse. The last two tests start the real program,
 * once on an occupied port and once as server and client with TLS between them and echo sockets
 * behind the server. Those sockets live in the test's own thread, so they answer only while its
 * event loop runs, which the QTRY macros take care of.
 */
#include "TestMain.h"

#include "wstunnel/WebSocketFrame.h"
#include "wstunnel/WsTunnelClient.h"
#include "wstunnel/WsTunnelLog.h"
#include "wstunnel/WsTunnelToken.h"
#include "wstunnel/WsTunnelUpgrade.h"

#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>

namespace {

// The expected tokens in token_data() were made with this id, so changing it means replacing them
// as well.
const QString fixedId = QStringLiteral("018bb4f3-6f2e-7c1a-9d0b-3a5e2f1c4b7d");
// The upgrade key of RFC 6455's example, with its answer.
const QByteArray sampleKey = QByteArrayLiteral("dGhlIHNhbXBsZSBub25jZQ==");

QByteArray base64Url(const QByteArray &data)
{
    // The parts of a JWT use the URL alphabet without padding: a single byte becomes two
    // characters, not two followed by "==".
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// A token over any claims, signed with any key.
QByteArray sign(const QByteArray &claims, const QByteArray &key = "champignonfrais")
{
    // The first part is the header, already encoded. The signature covers header, dot and claims
    // exactly as sent. The claims are not checked here, which lets the tests sign content that
    // decode() must refuse.
    const QByteArray signedPart = "eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzI1NiJ9." + base64Url(claims);
    return signedPart + '.'
        + base64Url(QMessageAuthenticationCode::hash(signedPart, key, QCryptographicHash::Sha256));
}

QString program()
{
    // QStringLiteral needs a string literal, so the build has to define the macro with its quotes.
    return QStringLiteral(KELVORAN_WSTUNNEL_PROGRAM);
}

// A self-signed certificate for the loopback server.
bool makeCertificate(const QString &directory)
{
    QProcess openssl;
    // The option -nodes leaves the key unencrypted, so the server can load it without a
    // passphrase. If openssl is missing, fails or takes too long, the result is false and the
    // calling test fails.
    openssl.start("openssl",
        { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
            "/CN=wss.lab.example", "-keyout", directory + "/key.pem", "-out",
            directory + "/cert.pem" });
    return openssl.waitForFinished(kelvoran::test::scaled(60000)) && openssl.exitCode() == 0;
}

} // namespace

// The WebSocket tunnel's wire: token, upgrade, frames and the program's lines.
class TestWsTunnelProtocol : public QObject {
    Q_OBJECT

private slots:
    // The tokens are compared as whole byte strings, so even a different order of claims or an
    // extra blank in the JSON would fail, as both change the encoded text and its signature. A
    // time-out of 0 stands for a UDP tunnel without one.
    void token_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<QByteArray>("token");
        QTest::newRow("tcp") << int(WsTunnelToken::Protocol::Tcp) << "127.0.0.1" << 5201 << 30
                             << QByteArray(
                                    "eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzI1NiJ9.eyJpZCI6IjAxOGJiNGYz"
                                    "LTZmMmUtN2MxYS05ZDBiLTNhNWUyZjFjNGI3ZCIsInAiOiJUY3AiLCJy"
                                    "IjoiMTI3LjAuMC4xIiwicnAiOjUyMDF9.ouYR2yJrTlYMTkW_R4vX-ofz"
                                    "o05cPMbHcSkxAVktWEQ");
        QTest::newRow("udp") << int(WsTunnelToken::Protocol::Udp) << "127.0.0.1" << 1194 << 30
                             << QByteArray(
                                    "eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzI1NiJ9.eyJpZCI6IjAxOGJiNGYz"
                                    "LTZmMmUtN2MxYS05ZDBiLTNhNWUyZjFjNGI3ZCIsInAiOnsiVWRwIjp7"
                                    "InRpbWVvdXQiOnsic2VjcyI6MzAsIm5hbm9zIjowfX19LCJyIjoiMTI3"
                                    "LjAuMC4xIiwicnAiOjExOTR9.7-9KFotTQm1p5DukddRV1khePX6SEiTI"
                                    "lxQakt2IlEE");
        QTest::newRow("udp without time-out, IPv6")
            << int(WsTunnelToken::Protocol::Udp) << "[::1]" << 1194 << 0
            << QByteArray("eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzI1NiJ9.eyJpZCI6IjAxOGJiNGYzLTZmMmUtN2Mx"
                          "YS05ZDBiLTNhNWUyZjFjNGI3ZCIsInAiOnsiVWRwIjp7InRpbWVvdXQiOm51bGx9fSwiciI6"
                          "Ils6OjFdIiwicnAiOjExOTR9.4Sc7xJbZ04TDr2rzLeN5gtJ7T9qfhpTxUIKVzsuKjq4");
    }
    void token()
    {
        QFETCH(int, protocol);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(int, timeout);
        QFETCH(QByteArray, token);
        // The id is passed in rather than generated, which makes the encoded text repeatable. The
        // same token is then decoded to check the opposite direction, where an IPv6 host must keep
        // its brackets.
        const WsTunnelToken ours(fixedId, WsTunnelToken::Protocol(protocol), host, port, timeout);
        QCOMPARE(ours.encode(), token);
        const auto decoded = WsTunnelToken::decode(token);
        QVERIFY(decoded);
        QCOMPARE(int(decoded->protocol()), protocol);
        QCOMPARE(decoded->host(), host);
        QCOMPARE(decoded->port(), port);
        QCOMPARE(decoded->id(), fixedId);
    }

    void tokenRefused_data()
    {
        QTest::addColumn<QByteArray>("token");
        // The closing brace is left off so that a row can append further claims before it: adding
        // ,"exp":1000} gives a complete object with one more member.
        const QByteArray claims = R"({"id":"x","p":"Tcp","r":"127.0.0.1","rp":1194)";
        QTest::newRow("other key") << sign(claims + '}', "champignonsecs");
        QTest::newRow("audience") << sign(claims + R"(,"aud":"a"})");
        // The claim counts seconds since 1970, so 1000 is a quarter of an hour into that year and
        // long past.
        QTest::newRow("expired") << sign(claims + R"(,"exp":1000})");
        QTest::newRow("unknown protocol") << sign(R"({"id":"x","p":"Icmp","r":"a","rp":1})");
        // 65536 is the first value that no longer fits a 16-bit port.
        QTest::newRow("port out of range") << sign(R"({"id":"x","p":"Tcp","r":"a","rp":65536})");
        QTest::newRow("two parts") << QByteArray("eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzI1NiJ9.e30");
    }
    void tokenRefused()
    {
        QFETCH(QByteArray, token);
        QVERIFY(!WsTunnelToken::decode(token));
        // The counterpart that must pass: it shows that sign() produces acceptable tokens and that
        // an expiry far in the future is no reason to refuse one. Without it, a decode() that
        // refused everything would satisfy all the rows.
        QVERIFY(WsTunnelToken::decode(
            sign(R"({"id":"x","p":"Tcp","r":"127.0.0.1","rp":1194,"exp":99999999999})")));
    }

    void newIdIsTimeOrdered()
    {
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(0x018bb4f36f2eLL, Qt::UTC);
        const QString id = WsTunnelToken::newId(time);
        // The first 48 bits are the time in milliseconds, so 0x018bb4f36f2e appears as
        // 018bb4f3-6f2e. The 7 is the UUID version, and the digit from 8 to b carries the variant
        // bits.
        QVERIFY2(QRegularExpression("^018bb4f3-6f2e-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                     .match(id)
                     .hasMatch(),
            qPrintable(id));
        // Two ids from the same millisecond must still differ, which the remaining bits have to
        // provide.
        QVERIFY(WsTunnelToken::newId(time) != id);
    }

    void upgradeRequest()
    {
        // The comparison is exact, so the order of the headers and their lower-case names are part
        // of what is tested.
        QCOMPARE(WsTunnelUpgrade::request("192.0.2.3", "TOKEN", sampleKey),
            QByteArray("GET /morille/events?bearer=TOKEN HTTP/1.1\r\n"
                       "host: 192.0.2.3\r\n"
                       "upgrade: websocket\r\n"
                       "connection: upgrade\r\n"
                       "sec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                       "sec-websocket-version: 13\r\n\r\n"));
        // RFC 6455 asks for a key of 16 bytes, sent as base64.
        QCOMPARE(QByteArray::fromBase64(WsTunnelUpgrade::newKey()).size(), 16);
    }

    void upgradeResponse_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("stock server")
            << QByteArray("HTTP/1.1 101 Switching Protocols\r\nconnection: upgrade\r\n"
                          "upgrade: websocket\r\nsec-websocket-accept: x\r\n\r\n")
            << true;
        // Header names and these two values are compared without regard to case.
        QTest::newRow("other case") << QByteArray("HTTP/1.1 101 OK\r\nConnection: Upgrade\r\n"
                                                  "Upgrade: WebSocket\r\n\r\n")
                                    << true;
        // The connection value has to be "upgrade" as a whole; a list that merely contains the
        // word is refused.
        QTest::newRow("connection list") << QByteArray("HTTP/1.1 101 OK\r\nconnection: upgrade, "
                                                       "keep-alive\r\nupgrade: websocket\r\n\r\n")
                                         << false;
        QTest::newRow("refused") << QByteArray("HTTP/1.1 400 Bad Request\r\nconnection: upgrade\r\n"
                                               "upgrade: websocket\r\n\r\n")
                                 << false;
        QTest::newRow("no upgrade")
            << QByteArray("HTTP/1.1 101 OK\r\nconnection: upgrade\r\n\r\n") << false;
    }
    void upgradeResponse()
    {
        QFETCH(QByteArray, head);
        QFETCH(bool, accepted);
        QCOMPARE(WsTunnelUpgrade::isAccepted(head), accepted);
    }

    // Requests as a stock client writes them, and what the server makes of them.
    void serverCheck_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("destination");
        // One valid token serves all the rows, so each refusal comes from the single part of the
        // request that the row alters. An empty destination means that the request must be
        // refused.
        const QByteArray token = sign(R"({"id":"x","p":"Tcp","r":"192.0.2.7","rp":1194})");
        const QByteArray headers
            = "host: 192.0.2.3\r\nupgrade: websocket\r\nconnection: upgrade\r\n"
              "sec-websocket-key: "
            + sampleKey + "\r\n";
        QTest::newRow("stock client") << "GET /morille/events?bearer=" + token + " HTTP/1.1\r\n"
                + headers + "sec-websocket-version: 13\r\n\r\n"
                                      << "192.0.2.7:1194";
        // The path segment before "events" may differ, while "event" in the next row is refused.
        QTest::newRow("other prefix") << "GET /v1/events?bearer=" + token + " HTTP/1.1\r\n"
                + headers + "sec-websocket-version: 13\r\n\r\n"
                                      << "192.0.2.7:1194";
        QTest::newRow("path") << "GET /morille/event?bearer=" + token + " HTTP/1.1\r\n" + headers
                + "sec-websocket-version: 13\r\n\r\n"
                              << "";
        QTest::newRow("second parameter") << "GET /morille/events?bearer=" + token
                + "&x=1 HTTP/1.1\r\n" + headers + "sec-websocket-version: 13\r\n\r\n"
                                          << "";
        QTest::newRow("version") << "GET /morille/events?bearer=" + token + " HTTP/1.1\r\n"
                + headers + "sec-websocket-version: 8\r\n\r\n"
                                 << "";
        // Cutting two characters off the end damages the signature and leaves the header and
        // claims intact.
        QTest::newRow("token") << "GET /morille/events?bearer=" + token.left(token.size() - 2)
                + " HTTP/1.1\r\n" + headers + "sec-websocket-version: 13\r\n\r\n"
                               << "";
    }
    void serverCheck()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, destination);
        const WsTunnelUpgrade::Checked checked = WsTunnelUpgrade::check(request);
        // The result holds either a token or a reason. On success it also carries the client's
        // key, from which the accept header is computed; on refusal the reason goes into
        // badRequest().
        QCOMPARE(checked.token.has_value(), !destination.isEmpty());
        if (checked.token) {
            QCOMPARE(
                checked.token->host() + ':' + QString::number(checked.token->port()), destination);
            QCOMPARE(checked.key, sampleKey);
        } else {
            QVERIFY(!checked.reason.isEmpty());
            QVERIFY(WsTunnelUpgrade::badRequest(checked.reason)
                        .startsWith("HTTP/1.1 400 Bad Request\r\n"));
            // The empty line before the text ties it to the start of the body, not to a header.
            QVERIFY(WsTunnelUpgrade::badRequest(checked.reason)
                        .contains("\r\n\r\nInvalid upgrade request"));
        }
    }

    void switchingProtocols()
    {
        // The time is a parameter, so the date header can be compared literally. The accept value
        // is the answer that RFC 6455 gives for the sample key.
        const QDateTime time(QDate(2023, 11, 9), QTime(16, 28, 48), Qt::UTC);
        QCOMPARE(WsTunnelUpgrade::switchingProtocols(sampleKey, time),
            QByteArray("HTTP/1.1 101 Switching Protocols\r\n"
                       "connection: upgrade\r\n"
                       "upgrade: websocket\r\n"
                       "sec-websocket-accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"
                       "date: Thu, 09 Nov 2023 16:28:48 GMT\r\n\r\n"));
    }

    void frames_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<int>("opcode");
        QTest::addColumn<QByteArray>("payload");
        // In 88 02 03e8 the first byte is the final-fragment bit plus opcode 8, the second is the
        // length, and the payload is the status code 1000 in network byte order.
        QTest::newRow("close 1000") << QByteArray::fromHex("880203e8") << int(WebSocketFrame::Close)
                                    << QByteArray::fromHex("03e8");
        QTest::newRow("empty ping")
            << QByteArray::fromHex("8900") << int(WebSocketFrame::Ping) << QByteArray();
        QTest::newRow("binary, unmasked") << QByteArray::fromHex("8203616263")
                                          << int(WebSocketFrame::Binary) << QByteArray("abc");
        // The second byte 85 is the mask bit plus length 5, followed by the four-byte mask
        // 37fa213d. The first payload byte 7f XOR 37 gives 48, the letter H.
        QTest::newRow("text, masked") << QByteArray::fromHex("818537fa213d7f9f4d5158")
                                      << int(WebSocketFrame::Text) << QByteArray("Hello");
        // Lengths up to 125 fit the second byte. The value 7e announces a 16-bit length, here 0100
        // for 256, and 7f a 64-bit one, shown in the next row with 65536, the first length too big
        // for 16 bits.
        QTest::newRow("16-bit length") << QByteArray::fromHex("827e0100") + QByteArray(256, 'x')
                                       << int(WebSocketFrame::Binary) << QByteArray(256, 'x');
        QTest::newRow("64-bit length")
            << QByteArray::fromHex("827f0000000000010000") + QByteArray(65536, 'y')
            << int(WebSocketFrame::Binary) << QByteArray(65536, 'y');
    }
    void frames()
    {
        QFETCH(QByteArray, wire);
        QFETCH(int, opcode);
        QFETCH(QByteArray, payload);
        // Byte by byte: nothing before the last one, then exactly one frame.
        QByteArray buffer;
        std::optional<WebSocketFrame> frame;
        // This stops one byte short of the frame. The buffer keeps growing across the calls, so
        // take() has to leave an incomplete frame in it for the next attempt.
        for (int i = 0; i < wire.size() - 1; ++i) {
            buffer.append(wire[i]);
            QCOMPARE(WebSocketFrame::take(buffer, frame), WebSocketFrame::Parse::NeedMore);
        }
        buffer.append(wire.back());
        // These three bytes are a complete second frame with the payload "z". They must still be
        // in the buffer afterwards, which shows that take() removes exactly one frame.
        buffer.append("\x82\x01z", 3);
        QCOMPARE(WebSocketFrame::take(buffer, frame), WebSocketFrame::Parse::Frame);
        QCOMPARE(int(frame->opcode()), opcode);
        QCOMPARE(frame->payload(), payload);
        QCOMPARE(buffer, QByteArray("\x82\x01z", 3));
        // encode() writes frames without a mask, so the masked row cannot be reproduced and is
        // checked in the reading direction only.
        if (!(wire[1] & 0x80))
            QCOMPARE(WebSocketFrame(WebSocketFrame::Opcode(opcode), payload).encode(), wire);
    }

    void framesRefused_data()
    {
        QTest::addColumn<QByteArray>("wire");
        // The length field holds 0x04000000, which is 67108864 bytes. Only the header is supplied,
        // so the refusal must come before any payload is awaited or stored.
        QTest::newRow("64 MiB") << QByteArray::fromHex("827f0000000004000000");
        // The bit 0x40 in c2 is reserved for extensions.
        QTest::newRow("extension bit") << QByteArray::fromHex("c200");
        // Control frames may carry at most 125 bytes, so a ping with a 16-bit length is invalid
        // whatever that length says.
        QTest::newRow("long ping") << QByteArray::fromHex("897e0100");
        QTest::newRow("unknown opcode") << QByteArray::fromHex("8300");
    }
    void framesRefused()
    {
        QFETCH(QByteArray, wire);
        std::optional<WebSocketFrame> frame;
        // The answer must be Invalid and not NeedMore, or the reader would go on waiting for a
        // frame it can never accept.
        QCOMPARE(WebSocketFrame::take(wire, frame), WebSocketFrame::Parse::Invalid);
    }

    void forwards_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parsed");
        QTest::newRow("tcp") << "tcp://12345:127.0.0.1:443"
                             << "tcp 127.0.0.1 12345 127.0.0.1 443 30";
        QTest::newRow("udp") << "udp://12345:127.0.0.1:1194"
                             << "udp 127.0.0.1 12345 127.0.0.1 1194 30";
        // Zero is kept as a value of its own, whereas the junk in the next row falls back to 30.
        QTest::newRow("udp without time-out") << "udp://12345:127.0.0.1:1194?timeout_sec=0"
                                              << "udp 127.0.0.1 12345 127.0.0.1 1194 0";
        QTest::newRow("udp junk time-out") << "udp://12345:127.0.0.1:1194?timeout_sec=x"
                                           << "udp 127.0.0.1 12345 127.0.0.1 1194 30";
        // The bind address is turned into an address object and loses its brackets, while the host
        // stays text and keeps them.
        QTest::newRow("IPv6 bind and host") << "tcp://[::1]:12345:[2001:db8::1]:443"
                                            << "tcp ::1 12345 [2001:db8::1] 443 30";
        QTest::newRow("host name") << "tcp://127.0.0.1:1:vpn.lab.example:1194"
                                   << "tcp 127.0.0.1 1 vpn.lab.example 1194 30";
        // Local ends are limited to loopback addresses, so both the wildcard address and an
        // ordinary one are refused.
        QTest::newRow("open to the network") << "tcp://0.0.0.0:12345:127.0.0.1:443"
                                             << "";
        QTest::newRow("other address") << "udp://192.0.2.2:12345:127.0.0.1:443"
                                       << "";
        QTest::newRow("port") << "tcp://12345:127.0.0.1:65536"
                              << "";
        QTest::newRow("scheme") << "socks5://12345:127.0.0.1:443"
                                << "";
        QTest::newRow("time-out on tcp") << "tcp://12345:127.0.0.1:443?timeout_sec=1"
                                         << "";
        // A pattern that ends in a plain $ also matches before a final line feed, so this case and
        // the next need rows of their own.
        QTest::newRow("trailing line feed") << "tcp://12345:127.0.0.1:443\n"
                                            << "";
        QTest::newRow("time-out with a trailing line feed")
            << "udp://12345:127.0.0.1:1194?timeout_sec=5\n"
            << "";
    }
    void forwards()
    {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        const auto forward = WsTunnelClient::parseForward(text);
        QCOMPARE(forward.has_value(), !parsed.isEmpty());
        if (forward) {
            // The first arg() call fills %1 and %2 together, and each later call fills the lowest
            // marker that is left.
            QCOMPARE(QStringLiteral("%1 %2 %3 %4 %5 %6")
                         .arg(forward->protocol == WsTunnelToken::Protocol::Udp ? "udp" : "tcp",
                             forward->bindAddress.toString())
                         .arg(forward->localPort)
                         .arg(forward->host)
                         .arg(forward->port)
                         .arg(forward->udpTimeoutSeconds),
                parsed);
        }
    }

    void readinessLine()
    {
        const QDateTime time(QDate(2023, 11, 9), QTime(16, 28, 48, 123), Qt::UTC);
        // The bytes include the colour sequences, the level padded to five characters and the time
        // in microseconds, so 123 ms is written as .123000. Later tests look for the word
        // "Starting" from this kind of line.
        QCOMPARE(WsTunnelLog::line("INFO", "wstunnel::tcp",
                     "Starting TCP server listening cnx on 127.0.0.1:1212", time),
            QByteArray("\x1b[2m2023-11-09T16:28:48.123000Z\x1b[0m \x1b[32m INFO\x1b[0m "
                       "\x1b[2mwstunnel::tcp\x1b[0m\x1b[2m:\x1b[0m Starting TCP server "
                       "listening cnx on 127.0.0.1:1212\n"));
    }

    // Our server over TLS on the loopback: a request written by hand as a
    // stock client sends it (unmasked frames), then our client program.
    // A port another program holds: the program says why and exits, and
    // never claims to listen, or its caller would send into the other program.
    void portTaken_data()
    {
        QTest::addColumn<QString>("mode");

        QTest::newRow("TCP client") << "tcp";
        QTest::newRow("UDP client") << "udp";
        QTest::newRow("server") << "server";
    }

    void portTaken()
    {
        QFETCH(QString, mode);
        QTemporaryDir directory;
        QTcpServer takenTcp;
        // The system picks a free port, and both sockets stay open until the test ends, so the
        // port remains taken while the program runs.
        QVERIFY(takenTcp.listen(QHostAddress::LocalHost));
        const quint16 port = takenTcp.serverPort();
        QUdpSocket takenUdp;
        // TCP and UDP ports are separate, so the same number has to be occupied in UDP too for the
        // "udp" row to meet a conflict.
        QVERIFY(takenUdp.bind(QHostAddress(QHostAddress::LocalHost), port));

        QStringList arguments;
        if (mode == "server") {
            QVERIFY(makeCertificate(directory.path()));
            arguments = QStringList { "server", QStringLiteral("wss://127.0.0.1:%1").arg(port),
                "--tls-certificate", directory.path() + "/cert.pem", "--tls-private-key",
                directory.path() + "/key.pem" };
        } else {
            arguments = QStringList { "client", "-L",
                QStringLiteral("%1://%2:127.0.0.1:7").arg(mode).arg(port), "wss://127.0.0.1:9" };
        }
        QProcess process;
        // With both channels merged, the search for "Starting" below covers standard output and
        // standard error alike.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program(), arguments);
        // The wait fails if the program keeps running, and the checks after it tell a crash from
        // an orderly exit with an error code.
        QVERIFY(process.waitForFinished(kelvoran::test::scaled(10000)));
        const QByteArray output = process.readAll();
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() != 0, output.constData());
        QVERIFY2(!output.contains("Starting"), output.constData());
    }

    void loopbackTunnel()
    {
        // Declared first and therefore destroyed last, so the certificate and key stay in place as
        // long as the server needs them.
        QTemporaryDir directory;
        QVERIFY(makeCertificate(directory.path()));
        QTcpServer echo;
        QVERIFY(echo.listen(QHostAddress::LocalHost));
        connect(&echo, &QTcpServer::newConnection, [&] {
            QTcpSocket *peer = echo.nextPendingConnection();
            connect(peer, &QTcpSocket::readyRead, [peer] { peer->write(peer->readAll()); });
        });
        QUdpSocket udpEcho;
        QVERIFY(udpEcho.bind(QHostAddress(QHostAddress::LocalHost), 0));
        connect(&udpEcho, &QUdpSocket::readyRead, [&] {
            // One signal can stand for several waiting datagrams, so the loop drains them all.
            // Each goes back to its own sender, which is how the replies find their way into the
            // tunnel.
            while (udpEcho.hasPendingDatagrams()) {
                QHostAddress from;
                quint16 port;
                QByteArray datagram(int(udpEcho.pendingDatagramSize()), '\0');
                udpEcho.readDatagram(datagram.data(), datagram.size(), &from, &port);
                udpEcho.writeDatagram(datagram, from, port);
            }
        });
        // The probe only learns a free port number from the system. It has to be closed again
        // because the server binds that port itself.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 serverPort = probe.serverPort();
        probe.close();
        QProcess server;
        // Error output goes straight to the test's own, which leaves standard output for the wait
        // below. The first output there is taken as the sign that the server is listening.
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(program(),
            { "server", QStringLiteral("wss://127.0.0.1:%1").arg(serverPort), "--tls-certificate",
                directory.path() + "/cert.pem", "--tls-private-key",
                directory.path() + "/key.pem" });
        QVERIFY(server.waitForReadyRead(kelvoran::test::scaled(10000)));

        QSslSocket raw;
        raw.setPeerVerifyMode(QSslSocket::VerifyNone);
        raw.connectToHostEncrypted("127.0.0.1", serverPort);
        QVERIFY(raw.waitForEncrypted(kelvoran::test::scaled(10000)));
        // The token names the echo server's port as the destination, and the fixed sample key
        // makes the accept header predictable.
        raw.write(WsTunnelUpgrade::request("127.0.0.1",
            sign(QStringLiteral(R"({"id":"%1","p":"Tcp","r":"127.0.0.1","rp":%2})")
                     .arg(fixedId)
                     .arg(echo.serverPort())
                     .toUtf8()),
            sampleKey));
        QByteArray answer;
        // The comma expression reads whatever has arrived before each check, so the head may come
        // in several pieces. headEnd() becomes positive once the head is complete.
        QTRY_VERIFY((answer += raw.readAll(), WsTunnelUpgrade::headEnd(answer) > 0));
        QVERIFY2(answer.startsWith("HTTP/1.1 101 Switching Protocols\r\n"), answer.constData());
        QVERIFY(answer.contains("sec-websocket-accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));
        // Only the head is removed. Frame bytes that arrived together with it stay in the buffer
        // and count towards the next comparison.
        answer.remove(0, WsTunnelUpgrade::headEnd(answer));
        // 82 05 is a final binary frame of five bytes without a mask. The echo has to come back
        // framed in the same way.
        raw.write(QByteArray::fromHex("8205") + "hello");
        QTRY_COMPARE((answer += raw.readAll(), answer), QByteArray::fromHex("8205") + "hello");
        // Text that is not UTF-8 ends the tunnel with a normal closure.
        answer.clear();
        // The frame holds the single byte ff, which cannot occur in UTF-8.
        raw.write(QByteArray::fromHex("8101ff"));
        QTRY_COMPARE((answer += raw.readAll(), answer), WebSocketFrame::normalClosure());

        for (const QString protocol : { "tcp", "udp" }) {
            // The client opens this port itself, so it is released again before the start. For UDP
            // the number is taken from a TCP probe as well.
            QTcpServer localProbe;
            QVERIFY(localProbe.listen(QHostAddress::LocalHost));
            const quint16 localPort = localProbe.serverPort();
            localProbe.close();
            QProcess client;
            client.start(program(),
                { "client", "-L",
                    QStringLiteral("%1://%2:127.0.0.1:%3")
                        .arg(protocol)
                        .arg(localPort)
                        .arg(protocol == "tcp" ? echo.serverPort() : udpEcho.localPort()),
                    QStringLiteral("wss://127.0.0.1:%1").arg(serverPort) });
            // The client connects no one until it listens, so the test waits for its line and
            // checks that it names the right protocol before sending anything.
            QVERIFY(client.waitForReadyRead(kelvoran::test::scaled(10000)));
            QVERIFY(client.readAllStandardOutput().contains(
                "Starting " + protocol.toUpper().toUtf8() + " server listening cnx on 127.0.0.1:"));
            if (protocol == "tcp") {
                QTcpSocket local;
                local.connectToHost(QHostAddress::LocalHost, localPort);
                QVERIFY(local.waitForConnected(kelvoran::test::scaled(5000)));
                local.write("through the tunnel");
                QByteArray echoed;
                // TCP keeps no message boundaries, so the pieces are added up until the whole text
                // is there.
                QTRY_COMPARE_WITH_TIMEOUT(
                    (echoed += local.readAll(), echoed), QByteArray("through the tunnel"), 30000);
            } else {
                QUdpSocket local;
                QVERIFY(local.bind(QHostAddress(QHostAddress::LocalHost), 0));
                // Two datagrams show that the tunnel keeps them apart: the result must be "one"
                // and "two", not a joined "onetwo".
                for (const QByteArray &datagram : { QByteArray("one"), QByteArray("two") })
                    local.writeDatagram(datagram, QHostAddress::LocalHost, localPort);
                QStringList echoed;
                QTRY_VERIFY_WITH_TIMEOUT(
                    (
                        [&] {
                            // Each retry first empties the socket into the list, and the comma
                            // expression then yields whether both replies are in.
                            while (local.hasPendingDatagrams()) {
                                QByteArray datagram(int(local.pendingDatagramSize()), '\0');
                                local.readDatagram(datagram.data(), datagram.size());
                                echoed << QString::fromUtf8(datagram);
                            }
                        }(),
                        echoed.size() == 2),
                    30000);
                QCOMPARE(echoed, QStringList({ "one", "two" }));
            }
            // The client runs until it is stopped. Waiting for its end lets the QProcess object be
            // destroyed without a live process, and the same holds for the server below.
            client.kill();
            client.waitForFinished(kelvoran::test::scaled(30000));
        }
        server.kill();
        server.waitForFinished(kelvoran::test::scaled(30000));
    }
};

KELVORAN_TEST_MAIN(TestWsTunnelProtocol)
#include "tst_wstunnelprotocol.moc"
