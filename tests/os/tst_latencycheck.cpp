#include "os/linux/LinuxLatencyCheckImpl.h"

#include "TestMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

// The parsing of ping's answer and the handling of the program around it, with
// scripts standing in for ping. The real ping runs in tst_latencyping.
class LatencyCheckTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // A stand-in for ping that runs the given shell lines.
    QString fakePing(const QString &name, const QString &body)
    {
        const QString path = m_dir.filePath(name);
        QFile script(path);
        if (!script.open(QIODevice::WriteOnly))
            return {};
        script.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

private slots:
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
        QTest::newRow("over 255 ms survives") << QByteArray("time=300 ms") << 300;
        QTest::newRow("blanks around the number") << QByteArray("time=  42  ms") << 42;
        QTest::newRow("no blank before ms") << QByteArray("time=7ms") << 7;
        QTest::newRow("first time counts") << QByteArray("time=5 ms\ntime=9 ms") << 5;
        QTest::newRow("statistics only, no reply") << head
                + "\n--- 198.51.100.2 ping statistics ---\n1 packets transmitted, 0 received, 100% "
                  "packet loss, time 0ms\n" << -10;
        QTest::newRow("no ms after the time") << QByteArray("time=5") << -10;
        QTest::newRow("not a number") << QByteArray("time=fast ms") << -10;
        QTest::newRow("negative") << QByteArray("time=-3 ms") << -10;
        QTest::newRow("exponent is no ping time") << QByteArray("time=1e3 ms") << -10;
        QTest::newRow("two numbers") << QByteArray("time=1 2 ms") << -10;
        QTest::newRow("too large for an int") << QByteArray("time=99999999999 ms") << -10;
        QTest::newRow("empty") << QByteArray() << -10;
    }

    void parseRoundTripTime()
    {
        QFETCH(QByteArray, output);
        QFETCH(int, latency);
        QCOMPARE(LinuxLatencyCheckImpl::parseRoundTripTime(output), latency);
    }

    void withoutPingInItsFixedPlacesNothingRuns()
    {
        // The search path is never consulted.
        QCOMPARE(LinuxLatencyCheckImpl::defaultPingCandidates(),
            QStringList({ "/sbin/ping", "/bin/ping", "/usr/sbin/ping", "/usr/bin/ping" }));
        LinuxLatencyCheckImpl check({ m_dir.filePath("missing"), "/nonexistent/ping" });
        QCOMPARE(check.latency("127.0.0.1", 1000000), LatencyCheck::noPingProgram);
    }

    void firstExistingPingRunsWithOneIpv4Echo()
    {
        const QString arguments = m_dir.filePath("arguments");
        const QString ping = fakePing("args-ping",
            QStringLiteral("for a in \"$@\"; do echo \"$a\"; done > %1; echo 'time=17.4 ms'")
                .arg(arguments));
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
        QFile::remove(started);
        LinuxLatencyCheckImpl check({ fakePing("refuse-ping", "touch " + started) });
        QCOMPARE(check.latency(host, 1000000), LatencyCheck::invalidHost);
        QVERIFY(!QFile::exists(started));
    }

    void pingThatHangsIsStoppedAtTheTimeout()
    {
        const QString pidFile = m_dir.filePath("pid");
        LinuxLatencyCheckImpl check(
            { fakePing("slow-ping", QStringLiteral("echo $$ > %1; exec sleep 30").arg(pidFile)) });
        QElapsedTimer clock;
        clock.start();
        // 300999 microseconds: the wait limit is 300 ms.
        QCOMPARE(check.latency("198.51.100.2", 300999), LatencyCheck::noAnswer);
        QVERIFY2(clock.elapsed() < 5000, "the time-out was not kept");

        const QByteArray pid = kelvoran::test::TemporaryHome::readFile(pidFile).trimmed();
        QVERIFY(!pid.isEmpty());
        // Killed and reaped, not left running behind the check.
        QVERIFY(!QFile::exists("/proc/" + pid));
    }

    void exitCodeOfPingIsNotLookedAt()
    {
        LinuxLatencyCheckImpl check({ fakePing("failing-ping", "echo 'time=3 ms'; exit 1") });
        QCOMPARE(check.latency("198.51.100.2", 1000000), 3);
    }
};

KELVORAN_TEST_MAIN(LatencyCheckTest)
#include "tst_latencycheck.moc"
