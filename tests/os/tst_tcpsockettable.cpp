// The kernel's TCP sockets to one server port, as the end of a tunnel asks
// for them before the route to the server goes: counted while they may
// still send, also once their program has closed them, and reset on demand,
// with the ids the client runs with. A link of its own holds the "server"; a
// firewall rule in the test's namespace makes it silent.

#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"

#include "os/linux/TcpSocketTable.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>

using kelvoran::test::NamespaceSandbox;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;

namespace {

const QHostAddress server("192.0.2.2");
const quint16 port = 1443;

int run(const QStringList &command)
{
    return NamespaceSandbox::run(command.first(), command.mid(1));
}

// The server's port stops answering: the client's data and FIN are resent.
bool silenceServer(bool silent)
{
    return run({ "iptables", silent ? "-A" : "-D", "INPUT", "-p", "tcp", "--dport", "1443", "-j",
               "DROP" })
        == 0;
}

int countOpen(const QHostAddress &address = server, quint16 toPort = port)
{
    ScopedUserIds user;
    return TcpSocketTable::countOpen(address, toPort);
}

} // namespace

class TcpSocketTableTest : public QObject {
    Q_OBJECT

    QTcpServer m_listener;
    QTcpServer m_otherListener;
    QList<QTcpSocket *> m_accepted;

    std::unique_ptr<QTcpSocket> connected(const QHostAddress &from = QHostAddress())
    {
        auto socket = std::make_unique<QTcpSocket>();
        if (!from.isNull() && !socket->bind(from))
            return nullptr;
        socket->connectToHost(server, port);
        return socket->waitForConnected(kelvoran::test::scaled(5000)) ? std::move(socket) : nullptr;
    }

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        QCOMPARE(run({ "ip", "link", "add", "kvt0", "type", "veth", "peer", "name", "kvt1" }), 0);
        QCOMPARE(run({ "ip", "addr", "add", "192.0.2.2/24", "dev", "kvt0" }), 0);
        // The address of a tunnel's link, say.
        QCOMPARE(run({ "ip", "addr", "add", "192.0.2.3/24", "dev", "kvt0" }), 0);
        QCOMPARE(run({ "ip", "link", "set", "kvt0", "up" }), 0);
        QVERIFY(m_listener.listen(server, port));
        QVERIFY(m_otherListener.listen(server, port + 1));
        // The server ends its side once the client has ended its own.
        for (QTcpServer *listener : { &m_listener, &m_otherListener }) {
            connect(listener, &QTcpServer::newConnection, this, [this, listener] {
                while (QTcpSocket *socket = listener->nextPendingConnection()) {
                    m_accepted << socket;
                    connect(socket, &QTcpSocket::disconnected, socket, &QTcpSocket::close);
                }
            });
        }
    }

    void cleanup()
    {
        silenceServer(false);
        qDeleteAll(m_accepted);
        m_accepted.clear();
    }

    // Only this process's connections to the server's port count, in
    // whichever form its address is given; a connection whose last ACK has
    // left does not.
    void countsConnectionsToThePort()
    {
        const auto first = connected();
        QVERIFY(first);
        auto other = std::make_unique<QTcpSocket>();
        other->connectToHost(server, port + 1);
        QVERIFY(other->waitForConnected(kelvoran::test::scaled(5000)));
        // Another program's connection to the same port is not ours.
        QProcess program;
        program.start("bash", { "-c", "exec 3<>/dev/tcp/192.0.2.2/1443 && echo open && sleep 30" });
        QVERIFY(program.waitForReadyRead(kelvoran::test::scaled(5000)));
        QCOMPARE(countOpen(), 1);
        QCOMPARE(countOpen(QHostAddress("::ffff:192.0.2.2")), 1);
        QCOMPARE(countOpen(QHostAddress("192.0.2.3")), 0);

        // Closed first by the client: TIME_WAIT once the server has closed.
        first->disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(countOpen(), 0, kelvoran::test::scaled(5000));
        {
            ScopedUserIds user;
            QCOMPARE(TcpSocketTable::reset(server, port), 0);
        }
        QString established;
        QCOMPARE(NamespaceSandbox::run("ss",
                     { "-Htn", "state", "established", "dst", "192.0.2.2", "dport", "= :1443" },
                     &established),
            0);
        QCOMPARE(established.trimmed().split('\n').size(), 1);
        program.kill();
        QVERIFY(program.waitForFinished(kelvoran::test::scaled(5000)));
    }

    // The client's own connection closes as after its last request: its
    // FIN now, and the server's answer ends it.
    void closeOwnEndsItsConnections()
    {
        auto socket = connected();
        QVERIFY(socket);
        QTRY_VERIFY(!m_accepted.isEmpty());
        int closed = 0;
        {
            ScopedUserIds user;
            closed = TcpSocketTable::closeOwn(server, port);
        }
        QCOMPARE(closed, 1);
        QTRY_COMPARE_WITH_TIMEOUT(countOpen(), 0, kelvoran::test::scaled(5000));
        QTRY_COMPARE_WITH_TIMEOUT(
            socket->state(), QAbstractSocket::UnconnectedState, kelvoran::test::scaled(5000));
    }

    // A socket that may still send is ended at once, whether its program
    // holds it or has closed it and left the rest to the kernel.
    void resetEndsWhatMaySend_data()
    {
        QTest::addColumn<bool>("closedByProgram");

        QTest::newRow("held by its program") << false;
        QTest::newRow("closed, its data and FIN unacknowledged") << true;
    }

    void resetEndsWhatMaySend()
    {
        QFETCH(bool, closedByProgram);

        auto socket = connected();
        QVERIFY(socket);
        QVERIFY(silenceServer(true));
        if (closedByProgram) {
            socket->write("unanswered");
            QVERIFY(socket->waitForBytesWritten(kelvoran::test::scaled(5000)));
            socket->close();
            socket.reset();
            // The kernel goes on resending without an owner.
            QTest::qWait(300);
        }
        QCOMPARE(countOpen(), 1);
        int reset = 0;
        {
            ScopedUserIds user;
            reset = TcpSocketTable::reset(server, port);
        }
        QCOMPARE(reset, 1);
        QCOMPARE(countOpen(), 0);
        if (socket) {
            QTRY_COMPARE_WITH_TIMEOUT(
                socket->state(), QAbstractSocket::UnconnectedState, kelvoran::test::scaled(5000));
        }
    }

    // The connections from one local address end, to whichever server, and
    // their program sees them end (a network manager drops such a kept-alive
    // connection); the others stay.
    void resetFromEndsTheAddressesConnections()
    {
        const QHostAddress link("192.0.2.3");
        auto fromLink = connected(link);
        QVERIFY(fromLink);
        auto other = connected();
        QVERIFY(other);
        QCOMPARE(other->localAddress(), server);
        int reset = 0;
        {
            ScopedUserIds user;
            reset = TcpSocketTable::resetFrom(link);
        }
        QCOMPARE(reset, 1);
        QTRY_COMPARE_WITH_TIMEOUT(
            fromLink->state(), QAbstractSocket::UnconnectedState, kelvoran::test::scaled(5000));
        QCOMPARE(other->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(countOpen(), 1);
    }
};

KELVORAN_ROOT_TEST_MAIN(TcpSocketTableTest)
#include "tst_tcpsockettable.moc"
