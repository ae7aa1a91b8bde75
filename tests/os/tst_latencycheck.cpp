/*
 * Tests LinuxLatencyCheckImpl without a network. Its parsing and packet functions are called
 * directly, with texts and bytes made here, and latency() is run with shell scripts as the ping
 * candidates. The scripts leave files in the temporary directory, which show what was started,
 * with which arguments and under which pid. A result of zero or more is a time in milliseconds,
 * and the negative ones tell the kinds of failure apart.
 */
#include "os/linux/LinuxLatencyCheckImpl.h"

#include "LogCapture.h"
#include "TestMain.h"
#include "TestTime.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <ctime>

// The parsing of ping's answer and the handling of the program around it, with
// scripts standing in for ping. The real ping runs in tst_latencyping.
class LatencyCheckTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // The identifier of a check made in this process, on a raw socket.
    const quint16 ours = quint16(QCoreApplication::applicationPid());

    // A reply as a raw socket hands it over: an IPv4 header of 20 bytes
    // with the time to live, then the ICMP message of the type, sent now.
    QByteArray reply(quint8 type, quint16 identifier, quint8 timeToLive, int length) const
    {
        QByteArray bytes(20, '\0');
        // Version 4 and a header length of 5 words of four bytes, 5 * 4 = 20. Two rows of
        // parseReply_data overwrite this byte to claim a wrong length.
        bytes[0] = char(0x45);
        bytes[8] = char(timeToLive);
        // Type, code 0, checksum 0, identifier and sequence number 7.
        bytes += char(type);
        bytes += QByteArray(3, '\0');
        // Both fields go out in network byte order, so the sequence number 7 becomes the bytes 00
        // 07.
        for (const quint16 field : { identifier, quint16(7) }) {
            const quint16 onTheWire = qToBigEndian(field);
            bytes.append(reinterpret_cast<const char *>(&onTheWire), sizeof onTheWire);
        }
        // 20 bytes of IPv4 header, 8 of ICMP header and 8 for the sending time make 36; a shorter
        // reply has no room for the time and goes without it.
        if (length >= 36) {
            timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            // Milliseconds of the monotonic clock: 12 s and 345678901 ns give 12345. The value
            // stays in the machine's own byte order, since the sender is also the one who reads
            // it.
            const qint64 sentAt = qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
            bytes.append(reinterpret_cast<const char *>(&sentAt), sizeof sentAt);
        }
        // Pads with zero bytes or cuts, so the reply has exactly the given length.
        return bytes.leftJustified(length, '\0', true);
    }

    // A stand-in for ping that runs the given shell lines.
    QString fakePing(const QString &name, const QString &body)
    {
        // The name becomes the file name, so two scripts of one test need different names. An
        // empty path is returned if the file cannot be written.
        const QString path = m_dir.filePath(name);
        QFile script(path);
        if (!script.open(QIODevice::WriteOnly))
            return {};
        script.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        script.close();
        // Without the execute permission the script could not be started as a program.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

private slots:
    // A usable answer needs the text time=, a plain decimal number and then ms, with blanks
    // allowed around the number. Whatever breaks this form is expected to give -10.
    void parseRoundTripTime_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("latency");

        const QByteArray head("PING 198.51.100.2 (198.51.100.2) 56(84) bytes of data.\n");
        QTest::newRow("whole number")
            << head + "64 bytes from 198.51.100.2: icmp_seq=1 ttl=64 time=123 ms\n"
            << 123;
        QTest::newRow("fraction under one ms rounds down")
            << head + "64 bytes from 198.51.100.2: icmp_seq=1 ttl=64 time=0.119 ms\n"
            << 0;
        QTest::newRow("fraction rounds to nearest") << QByteArray("time=11.8 ms") << 12;
        QTest::newRow("half rounds up") << QByteArray("time=2.5 ms") << 3;
        // The result is not squeezed into one byte, where 300 would come out as 300 - 256 = 44.
        QTest::newRow("over 255 ms survives") << QByteArray("time=300 ms") << 300;
        QTest::newRow("blanks around the number") << QByteArray("time=  42  ms") << 42;
        QTest::newRow("no blank before ms") << QByteArray("time=7ms") << 7;
        QTest::newRow("first time counts") << QByteArray("time=5 ms\ntime=9 ms") << 5;
        // The last line reads "time 0ms" without an equals sign; taking it for a reply would
        // report a lost packet as a latency of 0.
        QTest::newRow("statistics only, no reply") << head
                + "\n--- 198.51.100.2 ping statistics ---\n1 packets transmitted, 0 received, 100% "
                  "packet loss, time 0ms\n" << -10;
        QTest::newRow("no ms after the time") << QByteArray("time=5") << -10;
        QTest::newRow("not a number") << QByteArray("time=fast ms") << -10;
        QTest::newRow("negative") << QByteArray("time=-3 ms") << -10;
        // A general number parser would read this as 1000, so the digits have to be checked more
        // strictly.
        QTest::newRow("exponent is no ping time") << QByteArray("time=1e3 ms") << -10;
        QTest::newRow("two numbers") << QByteArray("time=1 2 ms") << -10;
        // The largest int is 2147483647; a greater time is refused and not wrapped round.
        QTest::newRow("too large for an int") << QByteArray("time=99999999999 ms") << -10;
        QTest::newRow("empty") << QByteArray() << -10;
    }

    void parseRoundTripTime()
    {
        QFETCH(QByteArray, output);
        QFETCH(int, latency);
        QCOMPARE(LinuxLatencyCheckImpl::parseRoundTripTime(output), latency);
    }

    void pingIsLookedForInFixedPlacesOnly()
    {
        // The search path is never consulted; without ping the check sends
        // its own echo (tst_latencyping).
        QCOMPARE(LinuxLatencyCheckImpl::defaultPingCandidates(),
            QStringList({ "/sbin/ping", "/bin/ping", "/usr/sbin/ping", "/usr/bin/ping" }));
    }

    // The sums are given as the bytes on the wire. For the odd row the words 0001, f203, f4f5 and
    // f600 add up to 2dcf9; folding gives dcf9 + 2 = dcfb, and the complement is 2304.
    void checksum_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("sum");

        // RFC 1071, section 3: the one's complement sum of these words is
        // ddf2, so the checksum on the wire is 22 0d.
        QTest::newRow("RFC 1071 example")
            << QByteArray::fromHex("0001f203f4f5f6f7") << QByteArray::fromHex("220d");
        // An odd last byte is padded with a zero byte after it.
        QTest::newRow("odd length")
            << QByteArray::fromHex("0001f203f4f5f6") << QByteArray::fromHex("2304");
        // ffff + ffff + 0001 = 1ffff. The first fold gives ffff + 1 = 10000, which carries again;
        // the second gives 0001, and the complement is fffe. A single fold would lose that last
        // carry.
        QTest::newRow("carry folded twice")
            << QByteArray::fromHex("ffffffff0001") << QByteArray::fromHex("fffe");
        // Nothing to add leaves the sum 0, whose complement is ffff.
        QTest::newRow("empty") << QByteArray() << QByteArray::fromHex("ffff");
    }

    void checksum()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, sum);
        LinuxLatencyCheckImpl check;
        const quint16 value = check.checksum(bytes.constData(), bytes.size());
        // Compares the value's bytes as they lie in memory, which is how they are copied into a
        // packet, so the test does not depend on the machine's byte order.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(&value), 2).toHex(), sum.toHex());
    }

    // The first 16 bytes are the ICMP header and the sending time, the rest is filler. A length of
    // 27 leaves 11 bytes, one whole pattern of 8 and 3 bytes of the next.
    void echoRequestLayout_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("32 bytes") << 32;
        QTest::newRow("filler cut short") << 27;
        QTest::newRow("no filler") << 16;
    }

    void echoRequestLayout()
    {
        QFETCH(int, length);
        LinuxLatencyCheckImpl check;
        // Filled with x beforehand, so that a filler byte the function leaves out does not pass
        // for a zero it wrote.
        QByteArray packet(length, 'x');
        const quint16 sum = check.buildEchoRequest(packet.data(), length, 0x0102);

        // Type 8 and code 0 mark an echo request.
        QCOMPARE(packet.left(2), QByteArray::fromHex("0800"));
        QCOMPARE(qFromBigEndian<quint16>(packet.constData() + 4), check.identifier());
        QCOMPARE(packet.mid(6, 2), QByteArray::fromHex("0102"));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(&sum), 2), packet.mid(2, 2));
        // A request that carries its checksum sums to zero.
        QCOMPARE(check.checksum(packet.constData(), length), quint16(0));
        // Three patterns give 24 bytes, enough for packets of up to 40; a longer row needs more
        // repeats.
        const QByteArray filler = QByteArray::fromHex("efbeadde00000000").repeated(3);
        QCOMPARE(packet.mid(16), filler.left(length - 16));
    }

    void parseReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("logLine");

        // A round trip of a few milliseconds at most stands for "any time".
        const int roundTrip = 1000;
        const QString from = "198.51.100.2";
        // The hops expected at the time to live 60 are 256 - 60 = 196, and at 250 they are 6. The
        // values 64 and 128 are special: they give 1 and 0 hops, not 192 and 128.
        QTest::newRow("our reply, one hop") << reply(0, ours, 64,
            52) << roundTrip << "52 bytes from " + from + ", icmp_seq 7, 1 hop, time: ";
        QTest::newRow("our reply, figure 0 at ttl 128") << reply(
            0, ours, 128, 52) << roundTrip << "52 bytes from " + from + ", icmp_seq 7, 0 hops";
        QTest::newRow("our reply, ttl 60") << reply(0, ours, 60, 52) << roundTrip
                                           << "52 bytes from " + from + ", icmp_seq 7, 196 hops";
        // A raw socket also receives the replies to other programs, so these are passed over
        // without a log line.
        QTest::newRow("reply for another identifier")
            << reply(0, quint16(ours + 1), 64, 32) << -2 << QString();
        QTest::newRow("an echo request") << reply(8, ours, 64, 32) << -2 << QString();
        // One byte less than the 20 + 8 that both headers take.
        QTest::newRow("shorter than an ICMP header")
            << reply(0, ours, 64, 32).left(27) << -1 << "too few bytes from " + from;
        // One byte less than the 36 that reach to the end of the sending time.
        QTest::newRow("reply without its sending time")
            << reply(0, ours, 64, 52).left(35) << -1 << "too few bytes from " + from;
        QByteArray longHeader = reply(0, ours, 64, 32);
        // Claims 15 words, 60 bytes of header, in a reply of 32.
        longHeader[0] = char(0x4f);
        QTest::newRow("header longer than the reply")
            << longHeader << -1 << "too few bytes from " + from;
        QByteArray noHeader = reply(0, ours, 64, 32);
        // Claims one word, 4 bytes, which no IPv4 header can have.
        noHeader[0] = char(0x41);
        QTest::newRow("header length below 20") << noHeader << -1 << "too few bytes from " + from;
        QTest::newRow("time exceeded") << reply(11, ours, 250,
            56) << -10 << "56 bytes from " + from + ", icmp_seq 7, 6 hops, TTL expired.";
        QTest::newRow("unreachable") << reply(3, ours, 64, 56) << -1 << "Destination unreachable";
        QTest::newRow("unknown type")
            << reply(13, ours, 64, 40) << -1 << "Unknown ICMP packet type 13 received";
    }

    void parseReply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, result);
        QFETCH(QString, logLine);

        kelvoran::test::LogCapture capture;
        LinuxLatencyCheckImpl check;
        // The rows were built with this identifier; if the check used another, they would all
        // count as foreign.
        QCOMPARE(check.identifier(), ours);
        const int parsed
            = check.parseReply(reply.constData(), reply.size(), QHostAddress("198.51.100.2"));
        // 1000 is only a marker: the measured time varies, so any value from 0 to 999 is accepted.
        if (result == 1000)
            QVERIFY2(parsed >= 0 && parsed < 1000, qPrintable(QString::number(parsed)));
        else
            QCOMPARE(parsed, result);
        if (logLine.isEmpty())
            QCOMPARE(capture.lines(), QStringList());
        else
            QVERIFY2(capture.text().startsWith(logLine), qPrintable(capture.text()));
    }

    void firstExistingPingRunsWithOneIpv4Echo()
    {
        const QString arguments = m_dir.filePath("arguments");
        // Writes one argument per line, so a host with a blank in it must show up on a single
        // line.
        const QString ping = fakePing("args-ping",
            QStringLiteral("for a in \"$@\"; do echo \"$a\"; done > %1; echo 'time=17.4 ms'")
                .arg(arguments));
        // The first candidate does not exist and the last answers nothing, so the result 17,
        // rounded from 17.4, can come only from the middle one.
        LinuxLatencyCheckImpl check(
            { m_dir.filePath("missing"), ping, fakePing("other", "exit 1") });
        QCOMPARE(check.latency("host name.example", 1000000), 17);
        QCOMPARE(kelvoran::test::TemporaryHome::readFile(arguments),
            QByteArray("-4\n-c\n1\nhost name.example\n"));
    }

    void hostThatLooksLikeAnOptionIsRefused_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("option") << "-f";
        QTest::newRow("option with value") << "--interval=0";
        QTest::newRow("empty") << "";
    }

    void hostThatLooksLikeAnOptionIsRefused()
    {
        QFETCH(QString, host);
        const QString started = m_dir.filePath("started");
        // The marker of an earlier row would look like a ping started for this one.
        QFile::remove(started);
        LinuxLatencyCheckImpl check({ fakePing("refuse-ping", "touch " + started) });
        QCOMPARE(check.latency(host, 1000000), LatencyCheck::invalidHost);
        QVERIFY(!QFile::exists(started));
    }

    void pingThatHangsIsStoppedAtTheTimeout()
    {
        // The shell writes its pid before exec, and sleep keeps that pid, so the file names the
        // process that has to be gone at the end.
        const QString pidFile = m_dir.filePath("pid");
        LinuxLatencyCheckImpl check(
            { fakePing("slow-ping", QStringLiteral("echo $$ > %1; exec sleep 30").arg(pidFile)) });
        QElapsedTimer clock;
        clock.start();
        // 300999 microseconds: the wait limit is 300 ms.
        QCOMPARE(check.latency("198.51.100.2", 300999), LatencyCheck::noAnswer);
        QVERIFY2(clock.elapsed() < kelvoran::test::scaled(5000), "the time-out was not kept");

        const QByteArray pid = kelvoran::test::TemporaryHome::readFile(pidFile).trimmed();
        QVERIFY(!pid.isEmpty());
        // Killed and reaped, not left running behind the check.
        QVERIFY(!QFile::exists("/proc/" + pid));
    }

    void exitCodeOfPingIsNotLookedAt()
    {
        // The script prints a time and still exits with 1: the output alone decides the result.
        LinuxLatencyCheckImpl check({ fakePing("failing-ping", "echo 'time=3 ms'; exit 1") });
        QCOMPARE(check.latency("198.51.100.2", 1000000), 3);
    }
};

KELVORAN_TEST_MAIN(LatencyCheckTest)
#include "tst_latencycheck.moc"
