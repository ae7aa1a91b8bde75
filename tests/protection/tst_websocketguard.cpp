#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"

#include "protection/IpTablesWebSocketGuard.h"
#include "protection/createIpTablesLanBlocker.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <arpa/inet.h>
#include <cerrno>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using kelvoran::test::NamespaceSandbox;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;

namespace {

constexpr quint16 guardedPort = 47411;
constexpr quint16 otherPort = 47412;
constexpr uid_t otherUser = 65534;

QStringList sorted(QStringList lines)
{
    lines.sort();
    return lines;
}

// What the raw table holds of the guard (and of a rule of someone else's,
// which must stay), as the tool lists it, sorted.
QStringList rawRules()
{
    QString listing;
    NamespaceSandbox::run("iptables", { "-w", "-t", "raw", "-S" }, &listing);
    return sorted(listing.split('\n', Qt::SkipEmptyParts)
                      .filter(QRegularExpression("KELVORAN_WEBSOCKET|--dport 9 ")));
}

QString ruleFor(quint16 port, uid_t owner)
{
    return QStringLiteral("-A KELVORAN_WEBSOCKET_OUTPUT -d 127.0.0.1/32 -o lo -p tcp -m tcp "
                          "--dport %1 --tcp-flags FIN,SYN,RST,ACK SYN -m owner ! --uid-owner %2 "
                          "-j DROP")
        .arg(port)
        .arg(owner);
}

// The connection requests the guard has dropped so far.
qint64 dropped()
{
    QString listing;
    NamespaceSandbox::run(
        "iptables", { "-w", "-t", "raw", "-nvxL", IpTablesWebSocketGuard::chain }, &listing);
    qint64 packets = 0;
    for (const QString &line : listing.split('\n')) {
        if (line.contains("DROP"))
            packets += line.simplified().section(' ', 0, 0).toLongLong();
    }
    return packets;
}

// A TCP socket of the user (the owner is the user the socket was made
// with) that starts connecting to the loopback port.
int connectAs(uid_t uid, quint16 port)
{
    int fd = -1;
    {
        std::optional<ScopedUserIds> user;
        if (uid != 0)
            user.emplace(uid, uid == TestUser::uid() ? TestUser::gid() : uid);
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    }
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
    return fd;
}

bool isEstablished(int fd)
{
    pollfd writable { fd, POLLOUT, 0 };
    int error = -1;
    socklen_t size = sizeof error;
    return ::poll(&writable, 1, 0) == 1
        && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// What a client killed while its WebSocket server listened leaves: the
// chain with its rule, the jump to it, here twice.
bool leaveChain(quint16 port, uid_t owner)
{
    const QList<QStringList> commands {
        { "-N", IpTablesWebSocketGuard::chain },
        { "-A", IpTablesWebSocketGuard::chain, "-o", "lo", "-d", "127.0.0.1", "-p", "tcp",
            "--dport", QString::number(port), "--syn", "-m", "owner", "!", "--uid-owner",
            QString::number(owner), "-j", "DROP" },
        { "-I", "OUTPUT", "-j", IpTablesWebSocketGuard::chain },
        { "-A", "OUTPUT", "-j", IpTablesWebSocketGuard::chain },
    };
    for (const QStringList &command : commands) {
        if (NamespaceSandbox::run("iptables", QStringList { "-w", "-t", "raw" } + command) != 0)
            return false;
    }
    return true;
}

} // namespace

// The guard of the WebSocket server's port, in the test's own namespace:
// real connections of real users to a real listener.
class TestWebSocketGuard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        // Someone else's rule in the raw table.
        QCOMPARE(
            NamespaceSandbox::run("iptables",
                { "-w", "-t", "raw", "-A", "OUTPUT", "-p", "udp", "--dport", "9", "-j", "ACCEPT" }),
            0);
    }

    void cleanup() { QVERIFY(IpTablesWebSocketGuard::removeLeftovers()); }

    void whoReachesTheListener_data()
    {
        QTest::addColumn<uid_t>("user");
        QTest::addColumn<quint16>("port");
        QTest::addColumn<bool>("killSwitch");
        QTest::addColumn<bool>("reaches");

        const uid_t owner = TestUser::uid();
        QTest::newRow("the client's user") << owner << guardedPort << false << true;
        QTest::newRow("another user") << otherUser << guardedPort << false << false;
        QTest::newRow("root") << uid_t(0) << guardedPort << false << false;
        QTest::newRow("another user, another port") << otherUser << otherPort << false << true;
        // The kill switch lets all loopback traffic pass in its own chain,
        // which comes first in the filter table.
        QTest::newRow("the client's user, kill switch on") << owner << guardedPort << true << true;
        QTest::newRow("another user, kill switch on") << otherUser << guardedPort << true << false;
    }

    void whoReachesTheListener()
    {
        QFETCH(uid_t, user);
        QFETCH(quint16, port);
        QFETCH(bool, killSwitch);
        QFETCH(bool, reaches);

        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost, port));
        const IpTablesWebSocketGuard guard(
            QHostAddress(QHostAddress::LocalHost), guardedPort, TestUser::uid());
        QVERIFY2(guard.isInForce(), qPrintable(guard.failure()));
        QSharedPointer<IpTablesLanBlocker> lanBlocker;
        if (killSwitch) {
            lanBlocker = createIpTablesLanBlocker("tun0", "203.0.113.5");
            QVERIFY(lanBlocker);
        }
        const qint64 droppedBefore = dropped();

        const int fd = connectAs(user, port);
        QVERIFY(fd >= 0);
        const auto closeIt = qScopeGuard([fd] { ::close(fd); });
        if (reaches) {
            QVERIFY(
                QTest::qWaitFor([fd] { return isEstablished(fd); }, kelvoran::test::scaled(5000)));
            QVERIFY(listener.waitForNewConnection(kelvoran::test::scaled(5000)));
            QCOMPARE(dropped(), droppedBefore);
            return;
        }
        // Dropped on its way out, retries and all: nothing reaches the queue.
        QVERIFY(QTest::qWaitFor(
            [&] { return dropped() > droppedBefore; }, kelvoran::test::scaled(5000)));
        QCOMPARE(::accept4(int(listener.socketDescriptor()), nullptr, nullptr, SOCK_NONBLOCK), -1);
        QCOMPARE(errno, EAGAIN);
        QVERIFY(!isEstablished(fd));
    }

    // A crash leaves the chain; the first guard takes that out before it
    // sets its own rule, guards of two servers share the chain, and the
    // last one takes the chain with it. Leftovers are only those of no
    // guard alive.
    void guardsAndWhatACrashLeft()
    {
        const QStringList clean = rawRules();
        QVERIFY(leaveChain(47499, 4242));
        QCOMPARE(rawRules().filter("-j KELVORAN_WEBSOCKET_OUTPUT").size(), 2);

        auto first = std::make_unique<IpTablesWebSocketGuard>(
            QHostAddress(QHostAddress::LocalHost), guardedPort, TestUser::uid());
        QVERIFY(first->isInForce());
        auto second = std::make_unique<IpTablesWebSocketGuard>(
            QHostAddress(QHostAddress::LocalHost), otherPort, otherUser);
        QVERIFY(second->isInForce());
        QCOMPARE(rawRules(),
            sorted(clean
                + QStringList { "-N KELVORAN_WEBSOCKET_OUTPUT",
                    "-A OUTPUT -j KELVORAN_WEBSOCKET_OUTPUT", ruleFor(guardedPort, TestUser::uid()),
                    ruleFor(otherPort, otherUser) }));
        QVERIFY(IpTablesWebSocketGuard::removeLeftovers());
        QCOMPARE(rawRules().size(), clean.size() + 4);

        first.reset();
        QCOMPARE(rawRules(),
            sorted(clean
                + QStringList { "-N KELVORAN_WEBSOCKET_OUTPUT",
                    "-A OUTPUT -j KELVORAN_WEBSOCKET_OUTPUT", ruleFor(otherPort, otherUser) }));
        second.reset();
        QCOMPARE(rawRules(), clean);

        QVERIFY(leaveChain(47499, 4242));
        QVERIFY(IpTablesWebSocketGuard::removeLeftovers());
        QCOMPARE(rawRules(), clean);
    }
};

KELVORAN_ROOT_TEST_MAIN(TestWebSocketGuard)
#include "tst_websocketguard.moc"
