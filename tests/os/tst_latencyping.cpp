#include "PeerNamespace.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"

#include "LogCapture.h"
#include "os/createLatencyCheck.h"
#include "os/linux/LinuxLatencyCheckImpl.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtEndian>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace {

const char pingGroupRange[] = "/proc/sys/net/ipv4/ping_group_range";

// Which groups may open ICMP datagram sockets in the test's namespace.
bool setPingGroupRange(const QByteArray &range)
{
    QFile file(pingGroupRange);
    return file.open(QIODevice::WriteOnly) && file.write(range + "\n") > 0;
}

} // namespace

using kelvoran::test::LogCapture;
using kelvoran::test::PeerNamespace;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;

// The system's ping against a host in its own namespace, run with the ids the
// program has after dropping root.
class LatencyPingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
    }

    void answeringAndSilentHosts()
    {
        PeerNamespace peer("latpeer", "198.51.100.21/24", "198.51.100.22/24");
        QVERIFY(peer.isUp());
        ScopedUserIds user;
        QVERIFY(user.isDropped());
        const QSharedPointer<LatencyCheck> check = createLatencyCheck();

        // The first echo to a fresh peer waits for address resolution, up to a
        // second; a veth answers the next in well under a millisecond: ping
        // prints a fraction.
        QVERIFY(check->latency(peer.peerAddress(), 5000000) >= 0);
        const int answered = check->latency(peer.peerAddress(), 5000000);
        QVERIFY2(answered >= 0 && answered < kelvoran::test::scaled(100),
            qPrintable(QString::number(answered)));

        // Nobody has this address: no reply before the time-out.
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(check->latency("198.51.100.23", 1500000), LatencyCheck::noAnswer);
        QVERIFY(clock.elapsed() < kelvoran::test::scaled(4000));
    }

    // Without a ping program the check sends its own echo: over a datagram
    // socket where the kernel allows the user's group one, else over a raw
    // socket, for which the user's saved root is raised.
    void ownEchoWithoutPingProgram_data()
    {
        QTest::addColumn<QByteArray>("groupRange");
        QTest::addColumn<bool>("asUser");
        QTest::addColumn<bool>("datagram");

        QTest::newRow("raw socket as root") << QByteArray("1 0") << false << false;
        QTest::newRow("raw socket through the saved root") << QByteArray("1 0") << true << false;
        QTest::newRow("datagram socket as the user") << QByteArray("0 2147483647") << true << true;
    }

    void ownEchoWithoutPingProgram()
    {
        QFETCH(QByteArray, groupRange);
        QFETCH(bool, asUser);
        QFETCH(bool, datagram);

        PeerNamespace peer("echopeer", "198.51.100.31/24", "198.51.100.32/24");
        QVERIFY(peer.isUp());
        const QByteArray range = kelvoran::test::TemporaryHome::readFile(pingGroupRange);
        QVERIFY(setPingGroupRange(groupRange));
        const auto restore = qScopeGuard([range] { setPingGroupRange(range.trimmed()); });
        std::optional<ScopedUserIds> user;
        if (asUser) {
            user.emplace();
            QVERIFY(user->isDropped());
        }

        LogCapture capture;
        LinuxLatencyCheckImpl check({ "/nonexistent/ping" });
        // The first echo waits for address resolution; the next is timed.
        QVERIFY2(check.latency(peer.peerAddress(), 5000000) >= 0, qPrintable(capture.text()));
        const int answered = check.latency(peer.peerAddress(), 5000000);
        QVERIFY2(
            answered >= 0 && answered < kelvoran::test::scaled(100), qPrintable(capture.text()));
        QCOMPARE(check.isDatagramSocket(), datagram);
        if (asUser)
            QCOMPARE(geteuid(), kelvoran::test::TestUser::uid());

        // Nobody has this address: the receive gives up at the time-out.
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(check.latency("198.51.100.33", 1000000), LatencyCheck::noAnswer);
        QVERIFY(clock.elapsed() < kelvoran::test::scaled(3000));
        QVERIFY2(capture.text().contains("Server not reachable ("), qPrintable(capture.text()));
    }

    // What a raw socket hands over from a real peer: another program's
    // reply is passed over, ours is timed, one cut short is refused.
    void rawRepliesFromARealPeer()
    {
        PeerNamespace peer("rawpeer", "198.51.100.41/24", "198.51.100.42/24");
        QVERIFY(peer.isUp());
        const QByteArray range = kelvoran::test::TemporaryHome::readFile(pingGroupRange);
        QVERIFY(setPingGroupRange("1 0"));
        const auto restore = qScopeGuard([range] { setPingGroupRange(range.trimmed()); });

        LogCapture capture;
        LinuxLatencyCheckImpl check;
        int socket = -1;
        QHostAddress address;
        QCOMPARE(check.openSocket(peer.peerAddress(), 30, socket, address), 0);
        const auto closeSocket = qScopeGuard([socket] { close(socket); });
        QVERIFY(!check.isDatagramSocket());
        QCOMPARE(address, QHostAddress(peer.peerAddress()));

        // The first packet waits for the peer's link and address
        // resolution, up to a second: keep that out of the timed reply.
        QByteArray reply(LinuxLatencyCheckImpl::replyBufferSize, '\0');
        QByteArray warmUp(32, '\0');
        check.buildEchoRequest(warmUp.data(), warmUp.size(), 0);
        QCOMPARE(check.send(socket, address, warmUp.constData(), warmUp.size()), 0);
        QHostAddress warmUpFrom;
        const int warmUpLength = check.receive(
            socket, warmUpFrom, reply.data(), reply.size(), kelvoran::test::scaled(3000) * 1000);
        QVERIFY2(warmUpLength > 0, qPrintable(capture.text()));
        QVERIFY(check.parseReply(reply.constData(), warmUpLength, warmUpFrom) >= 0);

        QByteArray foreign(32, '\0');
        check.buildEchoRequest(foreign.data(), foreign.size(), 1);
        qToBigEndian(quint16(check.identifier() + 1), foreign.data() + 4);
        foreign[2] = foreign[3] = '\0';
        const quint16 sum = check.checksum(foreign.constData(), foreign.size());
        memcpy(foreign.data() + 2, &sum, sizeof sum);
        QByteArray ours(32, '\0');
        check.buildEchoRequest(ours.data(), ours.size(), 2);
        QByteArray cut(8, '\0');
        check.buildEchoRequest(cut.data(), cut.size(), 3);
        for (const QByteArray &request : { foreign, ours, cut })
            QCOMPARE(check.send(socket, address, request.constData(), request.size()), 0);

        QList<int> results;
        for (int i = 0; i < 3; ++i) {
            QHostAddress from;
            const int received = check.receive(socket, from, reply.data(), reply.size(), 2000000);
            QVERIFY2(received > 0, qPrintable(capture.text()));
            QCOMPARE(from, address);
            results << check.parseReply(reply.constData(), received, from);
        }
        QCOMPARE(results.value(0), LatencyCheck::notOurReply);
        QVERIFY2(results.value(1) >= 0 && results.value(1) < 100, qPrintable(capture.text()));
        QCOMPARE(results.value(2), -1);
        QVERIFY(capture.text().contains("too few bytes from " + peer.peerAddress()));
    }
};

KELVORAN_ROOT_TEST_MAIN(LatencyPingTest)
#include "tst_latencyping.moc"
