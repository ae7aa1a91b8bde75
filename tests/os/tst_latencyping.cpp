#include "PeerNamespace.h"
#include "TestMain.h"
#include "TestUser.h"

#include "os/createLatencyCheck.h"

#include <QElapsedTimer>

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

        // A veth answers in well under a millisecond: ping prints a fraction.
        const int answered = check->latency(peer.peerAddress(), 5000000);
        QVERIFY2(answered >= 0 && answered < 100, qPrintable(QString::number(answered)));

        // Nobody has this address: no reply before the time-out.
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(check->latency("198.51.100.23", 1500000), LatencyCheck::noAnswer);
        QVERIFY(clock.elapsed() < 4000);
    }
};

KELVORAN_ROOT_TEST_MAIN(LatencyPingTest)
#include "tst_latencyping.moc"
