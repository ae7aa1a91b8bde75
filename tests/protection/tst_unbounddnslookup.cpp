/*
 * Checks asynchronous look-ups of IPv4 addresses from start to finish: a test hands a forwarder
 * address to UnboundDnsLookup, or to Unbound itself, starts a name, and lets the Qt event loop run
 * until the finished signal before it reads the outcome. initTestCase prepares the dnsmasq
 * process, the silent socket and the hosts entry that the tests share, while each test creates its
 * own resolver objects. For behaviour dnsmasq does not offer, one helper serves raw record bytes,
 * and two scope guards use up file descriptors or source ports. Tests about polling count the
 * resolver's log lines before and after a wait.
 */
#include "os/linux/LookUpPorts.h"
#include "os/linux/RootSwitch.h"
#include "protection/Unbound.h"
#include "protection/UnboundAsyncQuery.h"
#include "protection/UnboundDnsLookup.h"

#include "LogCapture.h"
#include "PeerNamespace.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"

#include <QNetworkDatagram>
#include <QScopeGuard>
#include <QUdpSocket>
#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using kelvoran::test::LogCapture;
using kelvoran::test::PeerNamespace;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;

namespace {

const QString peerName = QStringLiteral("ubdns");
// The forwarder that receives queries and never answers.
const QHostAddress silentForwarder(QStringLiteral("127.0.0.2"));
// Names run from host0 to host19. manyLookupsAtOnce uses the first eight, so the number must not
// fall below 8, and manyAddress turns i + 1 into the last part of an address, so it must not
// exceed 255.
const int manyNames = 20;
// Written only into the sandbox's private hosts file.
const QString hostsFileName = QStringLiteral("hostsonly.peer.kelvoran");

// Serves both as the name registered with dnsmasq and as the name asked for, so the two sides
// cannot drift apart.
QString manyName(int i)
{
    return QStringLiteral("host%1.peer.kelvoran").arg(i);
}

QHostAddress manyAddress(int i)
{
    return QHostAddress(QStringLiteral("198.51.100.%1").arg(i + 1));
}

// The library may rotate the records of an answer.
QStringList sortedTexts(const QList<QHostAddress> &addresses)
{
    QStringList texts;
    for (const QHostAddress &address : addresses)
        texts << address.toString();
    texts.sort();
    return texts;
}

// Answers every A query with records of the given rdata, well-formed or not,
// as a hostile or broken name server would, and notes the port each query
// came from.
class CraftedDnsServer : public QObject {
public:
    // Port 53 can be bound only with privileges, so a test that drops its user ids must create the
    // server first. A constructor cannot return the result of the bind, hence isBound, which tests
    // check before they send a query.
    CraftedDnsServer(const QHostAddress &address, const QList<QByteArray> &records)
        : m_records(records)
    {
        m_bound = m_socket.bind(address, 53);
        // The slot runs in the test's own thread, so queries are answered only while the test is
        // waiting in the event loop.
        connect(&m_socket, &QUdpSocket::readyRead, this, &CraftedDnsServer::answer);
    }

    bool isBound() const { return m_bound; }

    QList<int> senderPorts;

private:
    void answer()
    {
        // One readyRead may stand for several datagrams, so the socket is emptied each time.
        while (m_socket.hasPendingDatagrams()) {
            const QNetworkDatagram query = m_socket.receiveDatagram();
            senderPorts.append(query.senderPort());
            const QByteArray data = query.data();
            // The name begins after the 12-byte DNS header as labels, each led by its length, up
            // to a zero byte. For round1.peer.kelvoran the steps are 7, 5 and 9 bytes, which puts
            // the zero byte at offset 33. The cast keeps a length above 127 from turning negative
            // and moving the offset backwards.
            int end = 12;
            while (end < data.size() && data[end] != 0)
                end += 1 + quint8(data[end]);
            // Steps over the zero byte and the two bytes each of type and class; in the example
            // above, end becomes 38.
            end += 1 + 4;
            // A datagram too short to hold a whole question gets no reply, though its sender port
            // is already noted. An empty one ends here too, with end at 17.
            if (end > data.size())
                continue;
            // The first two bytes are the query's id, which the resolver needs to match the reply
            // to its question.
            QByteArray reply = data.left(2);
            reply += QByteArray::fromHex("81800001000000000000");
            // The low byte of the answer count in the header. The high byte stays zero, so at most
            // 255 records can be announced.
            reply[7] = char(m_records.size());
            // Copies just the question. Anything the query carries after it is left out, in line
            // with the zero counts in the header.
            reply += data.mid(12, end - 12);
            for (const QByteArray &rdata : m_records) {
                // The record names its owner by a pointer to offset 12, which is right only while
                // the question directly follows the header.
                reply += QByteArray::fromHex("c00c000100010000003c");
                // The length goes out high byte first and is the true size of the rdata, even
                // where that is not the four bytes of an IPv4 address. A five-byte record is sent
                // as 00 05, so the packet as a whole can still be parsed.
                reply += char(rdata.size() >> 8);
                reply += char(rdata.size() & 0xff);
                reply += rdata;
            }
            m_socket.writeDatagram(reply, query.senderAddress(), quint16(query.senderPort()));
        }
    }

    QUdpSocket m_socket;
    QList<QByteArray> m_records;
    bool m_bound = false;
};

// Uses up the file descriptors under a lowered limit while it lives, so
// the library can make no context.
class DescriptorsUsedUp {
public:
    DescriptorsUsedUp()
    {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        // Keeps the loop below short where the usual limit is large, and does not raise a limit
        // that is already lower. Only the soft limit changes, so the destructor can put the old
        // value back without privileges.
        lowered.rlim_cur = std::min<rlim_t>(m_saved.rlim_cur, 256);
        setrlimit(RLIMIT_NOFILE, &lowered);
        // Runs until open fails, which makes the number taken depend on what the process already
        // had open.
        for (int fd = open("/dev/null", O_RDONLY); fd >= 0; fd = open("/dev/null", O_RDONLY))
            m_taken.push_back(fd);
        // Three stay free: too few for the library's two pipes, enough for
        // the one the sanitizer opens to check memory.
        for (int i = 0; i < 3 && !m_taken.empty(); ++i) {
            close(m_taken.back());
            m_taken.pop_back();
        }
    }
    ~DescriptorsUsedUp()
    {
        for (int fd : m_taken)
            close(fd);
        setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    // A copy would close the same descriptors a second time, by when the numbers may belong to
    // other files.
    DescriptorsUsedUp(const DescriptorsUsedUp &) = delete;
    DescriptorsUsedUp &operator=(const DescriptorsUsedUp &) = delete;

private:
    rlimit m_saved {};
    std::vector<int> m_taken;
};

// Binds IPv4 UDP ports of any address, as another program holding them
// does, while it lives.
class HeldPorts {
public:
    // Both ends are included. A port that cannot be bound is skipped without an error, so the
    // caller has to compare count() with the number it expected.
    HeldPorts(int first, int last)
    {
        for (int port = first; port <= last; ++port) {
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            // The zeroed address is INADDR_ANY, so the bind also blocks the port for sockets that
            // ask for one particular local address.
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons(quint16(port));
            if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
                m_held.push_back(fd);
            else if (fd >= 0)
                close(fd);
        }
    }
    ~HeldPorts()
    {
        for (const int fd : m_held)
            close(fd);
    }
    HeldPorts(const HeldPorts &) = delete;
    HeldPorts &operator=(const HeldPorts &) = delete;

    int count() const { return int(m_held.size()); }

private:
    std::vector<int> m_held;
};

} // namespace

// The resolver against a real name server: a dnsmasq in a peer namespace
// answering fixed names, and a silent forwarder that swallows every query.
// No query leaves the test's own namespaces.
class UnboundDnsLookupTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PeerNamespace> m_peer;
    QSharedPointer<QProcess> m_dnsmasq;
    // Bound to port 53 but without a reader, so queries pile up in it until a test takes them out.
    // The crafted servers use other loopback addresses and can therefore share the port number.
    QUdpSocket m_silent;

    // Follows m_peer, so it may be called only after initTestCase has created the namespace and
    // before cleanupTestCase drops it.
    QList<QHostAddress> dnsmasq() const { return { QHostAddress(m_peer->peerAddress()) }; }

private slots:
    void initTestCase()
    {
        // Comes before all other set-up because the steps below bind port 53 and append to
        // /etc/hosts.
        KELVORAN_REQUIRE_SANDBOX();
        m_peer = std::make_unique<PeerNamespace>(peerName, "198.51.100.81/24", "198.51.100.82/24");
        QVERIFY(m_peer->isUp());
        // The options shut out the system's configuration, upstream servers and hosts file, so
        // dnsmasq answers from these arguments alone. With --no-hosts, the name written to
        // /etc/hosts further down could be resolved only by the library reading that file itself.
        QStringList arguments { "--keep-in-foreground", "--no-daemon", "--conf-file=/dev/null",
            "--no-resolv", "--no-hosts", "--user=root", "--pid-file=", "--log-facility=-",
            "--bind-interfaces", "--listen-address=" + m_peer->peerAddress(),
            // Names under peer.kelvoran that are listed nowhere do not exist.
            "--local=/peer.kelvoran/", "--address=/one.peer.kelvoran/192.0.2.10",
            "--host-record=two.peer.kelvoran,192.0.2.21",
            "--host-record=two.peer.kelvoran,192.0.2.22",
            "--host-record=v6only.peer.kelvoran,2001:db8::5" };
        for (int i = 0; i < manyNames; ++i)
            arguments << QString("--host-record=%1,%2").arg(manyName(i), manyAddress(i).toString());
        m_dnsmasq = m_peer->start("/usr/sbin/dnsmasq", arguments);
        QVERIFY(m_dnsmasq);
        // Output is collected over the retries because readAll removes what it returns and the
        // message may arrive in pieces. Waiting for it keeps the first test from asking before
        // dnsmasq is running.
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT(
            (output += m_dnsmasq->readAll()).contains("started, version"), 10000);

        QVERIFY(m_silent.bind(silentForwarder, 53));

        QFile hosts("/etc/hosts");
        QVERIFY(hosts.open(QIODevice::Append));
        QVERIFY(hosts.write("192.0.2.99 " + hostsFileName.toUtf8() + "\n") > 0);
    }

    void cleanupTestCase()
    {
        // Lets go of the process before the namespace it was started in.
        m_dnsmasq.reset();
        m_peer.reset();
    }

    void answers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("errorString");
        QTest::addColumn<QStringList>("addresses");

        QTest::newRow("one address") << "one.peer.kelvoran" << int(Unbound::ERROR_NONE) << "NONE"
                                     << QStringList { "192.0.2.10" };
        QTest::newRow("two addresses") << "two.peer.kelvoran" << int(Unbound::ERROR_NONE) << "NONE"
                                       << QStringList { "192.0.2.21", "192.0.2.22" };
        // The name exists but has only an IPv6 address. That counts as success with an empty list,
        // so a caller cannot take ERROR_NONE to mean that there is an address.
        QTest::newRow("no A record")
            << "v6only.peer.kelvoran" << int(Unbound::ERROR_NONE) << "NONE" << QStringList {};
        QTest::newRow("no such name") << "missing.peer.kelvoran" << int(Unbound::ERROR_RESOLVER)
                                      << "RESOLVER Non-Existent Domain" << QStringList {};
        QTest::newRow("only in the hosts file") << hostsFileName << int(Unbound::ERROR_RESOLVER)
                                                << "RESOLVER Non-Existent Domain" << QStringList {};
        // The library cannot parse a label longer than 63 bytes.
        QTest::newRow("invalid name")
            << QString(64, 'x') + ".peer.kelvoran" << int(Unbound::ERROR_INVALID_REQUEST)
            << "INVALID REQUEST" << QStringList {};
    }

    void answers()
    {
        QFETCH(QString, name);
        QFETCH(int, error);
        QFETCH(QString, errorString);
        QFETCH(QStringList, addresses);

        UnboundDnsLookup lookup(dnsmasq());
        QSignalSpy finished(&lookup, &UnboundDnsLookup::finished);
        // An object that has not started a look-up yet counts as finished.
        QVERIFY(lookup.isFinished());
        lookup.setName(name);
        lookup.lookup();
        QVERIFY(!lookup.isFinished());
        // wait() sees only signals that arrive after it is called. It therefore also checks that
        // lookup() does not emit finished before returning, even for the name that cannot be
        // parsed.
        QVERIFY(finished.wait(kelvoran::test::scaled(10000)));
        QCOMPARE(finished.count(), 1);
        QVERIFY(lookup.isFinished());
        QCOMPARE(lookup.name(), name);
        QCOMPARE(int(lookup.error()), error);
        QCOMPARE(lookup.errorString(), errorString);
        QCOMPARE(sortedTexts(lookup.hostAddresses()), addresses);
    }

    // isFinished tells that there is an outcome to read, not that nothing is running. After the
    // first outcome it stays true through the second look-up, and error and text change only with
    // the second signal.
    void reuseKeepsOutcomeUntilNextOne()
    {
        UnboundDnsLookup lookup(dnsmasq());
        QSignalSpy finished(&lookup, &UnboundDnsLookup::finished);
        lookup.setName("missing.peer.kelvoran");
        lookup.lookup();
        QVERIFY(finished.wait(kelvoran::test::scaled(10000)));

        lookup.setName("one.peer.kelvoran");
        lookup.lookup();
        // A later look-up in flight: the earlier outcome still stands.
        QVERIFY(lookup.isFinished());
        QCOMPARE(lookup.error(), Unbound::ERROR_RESOLVER);
        QCOMPARE(lookup.errorString(), QString("RESOLVER Non-Existent Domain"));
        QVERIFY(finished.wait(kelvoran::test::scaled(10000)));
        QCOMPARE(finished.count(), 2);
        QCOMPARE(lookup.error(), Unbound::ERROR_NONE);
        QCOMPARE(lookup.hostAddresses(), QList<QHostAddress> { QHostAddress("192.0.2.10") });
    }

    void lookupInFlightIsCancelledFirst()
    {
        UnboundDnsLookup lookup(dnsmasq());
        QList<Unbound::Error> outcomes;
        connect(&lookup, &UnboundDnsLookup::finished, [&] { outcomes.append(lookup.error()); });
        lookup.setName("one.peer.kelvoran");
        lookup.lookup();
        lookup.setName("two.peer.kelvoran");
        lookup.lookup();
        // The cancellation is reported from inside the second lookup() call, before any event is
        // processed. Handlers of finished must therefore expect to run while lookup() is still on
        // the stack.
        QCOMPARE(outcomes, QList<Unbound::Error> { Unbound::ERROR_OPERATION_CANCELLED });
        QCOMPARE(lookup.errorString(), QString("CANCELLED"));

        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 2, 10000);
        QCOMPARE(outcomes.last(), Unbound::ERROR_NONE);
        QCOMPARE(lookup.hostAddresses().size(), 2);
        // The cancelled answer never arrives late.
        QTest::qWait(kelvoran::test::scaled(3 * Unbound::pollIntervalMs));
        QCOMPARE(outcomes.size(), 2);
    }

    // The library gives up on a silent forwarder by itself (after some
    // 17 s); until then the look-up stays in flight and can be aborted.
    void silentForwarderEndsInServerFailureOrAbort()
    {
        // Datagrams left from an earlier query would satisfy the check below before the new
        // queries had arrived.
        while (m_silent.hasPendingDatagrams())
            m_silent.receiveDatagram();

        UnboundDnsLookup aborted({ silentForwarder });
        UnboundDnsLookup timedOut({ silentForwarder });
        QSignalSpy abortedFinished(&aborted, &UnboundDnsLookup::finished);
        QSignalSpy timedOutFinished(&timedOut, &UnboundDnsLookup::finished);
        // Both start together, so the wait for the library's own timeout is already running while
        // the other look-up is aborted.
        for (UnboundDnsLookup *lookup : { &aborted, &timedOut }) {
            lookup->setName("one.peer.kelvoran");
            lookup->lookup();
        }
        // The queries do reach the forwarder, which keeps silent.
        QTRY_VERIFY_WITH_TIMEOUT(m_silent.hasPendingDatagrams(), 5000);
        QVERIFY(!abortedFinished.wait(kelvoran::test::scaled(2000)));
        QVERIFY(!aborted.isFinished());

        // abort() reports the cancellation before it returns. The second call below finds nothing
        // in flight and emits nothing.
        aborted.abort();
        QCOMPARE(abortedFinished.count(), 1);
        QCOMPARE(aborted.error(), Unbound::ERROR_OPERATION_CANCELLED);
        QCOMPARE(aborted.errorString(), QString("CANCELLED"));
        QVERIFY(aborted.hostAddresses().isEmpty());
        QVERIFY(aborted.isFinished());
        aborted.abort();
        QCOMPARE(abortedFinished.count(), 1);

        // Aborting one look-up must leave the other one's query alone.
        QCOMPARE(timedOutFinished.count(), 0);
        QVERIFY(timedOutFinished.wait(kelvoran::test::scaled(60000)));
        QCOMPARE(timedOut.error(), Unbound::ERROR_RESOLVER);
        QCOMPARE(timedOut.errorString(), QString("RESOLVER Server Failure"));
        QVERIFY(timedOut.hostAddresses().isEmpty());
    }

    void destroyingLookupInFlightReportsNothing()
    {
        auto lookup = std::make_unique<UnboundDnsLookup>(dnsmasq());
        QSignalSpy finished(lookup.get(), &UnboundDnsLookup::finished);
        lookup->setName("one.peer.kelvoran");
        lookup->lookup();
        // The spy outlives the look-up, so a signal sent during destruction would be counted as
        // well.
        lookup.reset();
        // A late callback into the gone query would show under the sanitizer.
        QTest::qWait(kelvoran::test::scaled(3 * Unbound::pollIntervalMs));
        QCOMPARE(finished.count(), 0);
    }

    void cancelledQueryIsDeletedByNextPoll()
    {
        Unbound unbound;
        unbound.setForwarders(dnsmasq());
        QPointer<UnboundAsyncQuery> query = unbound.resolveAsync("one.peer.kelvoran");
        QList<Unbound::Error> outcomes;
        connect(query, &UnboundAsyncQuery::finished,
            [&](const UnboundAsyncQuery &done) { outcomes.append(done.error()); });
        // cancel() reports at once but leaves the object alive, so handlers and the caller can
        // still use it after the call. The QPointer turns null when a later poll deletes it.
        query->cancel();
        QCOMPARE(outcomes, QList<Unbound::Error> { Unbound::ERROR_OPERATION_CANCELLED });
        QVERIFY(query);
        QTRY_VERIFY_WITH_TIMEOUT(!query, 2 * Unbound::pollIntervalMs + 1000);
    }

    void pollingStopsWithLastQueryAndStartsAgain()
    {
        LogCapture log;
        // Both counters run over everything captured so far, so the tests compare a value taken
        // before with one taken after.
        const auto polls = [&] { return log.lines().count("Unbound: ub_process()"); };
        const auto emptied = [&] { return log.lines().count("Unbound: dns queries left: 0"); };
        UnboundDnsLookup lookup(dnsmasq());
        QSignalSpy finished(&lookup, &UnboundDnsLookup::finished);
        // The second round shows that a new query starts the timer again after it has stopped.
        for (const QString name : { "one.peer.kelvoran", "two.peer.kelvoran" }) {
            lookup.setName(name);
            const int before = polls();
            const int emptiedBefore = emptied();
            lookup.lookup();
            QVERIFY(finished.wait(kelvoran::test::scaled(10000)));
            // The query is dropped by the next step, which then stops the timer.
            QTRY_COMPARE(emptied(), emptiedBefore + 1);
            // Has to be read after the pending list is empty, since polls up to that point are
            // expected. Three further intervals must then add none.
            const int stopped = polls();
            QVERIFY(stopped > before);
            QTest::qWait(kelvoran::test::scaled(3 * Unbound::pollIntervalMs));
            QCOMPARE(polls(), stopped);
        }
    }

    // Without a context nothing reaches the library, and the refused query
    // still leaves the pending list so that polling ends.
    void lookupWithoutContextEndsAndStopsPolling()
    {
        LogCapture log;
        std::unique_ptr<UnboundDnsLookup> lookup;
        {
            // The shortage ends with this block, so the look-up below runs with descriptors
            // available again. It is still refused, because the context is not made anew later.
            DescriptorsUsedUp usedUp;
#if defined(__SANITIZE_ADDRESS__)
            // The library leaks a small block when it cannot make a context.
            __lsan::ScopedDisabler libraryLeak;
#endif
            lookup = std::make_unique<UnboundDnsLookup>(dnsmasq());
        }
        QVERIFY2(log.lines().filter("could not create unbound context").size() == 1,
            qPrintable(log.text()));
        QVERIFY(log.lines().filter("Unbound: Using").isEmpty());

        const auto emptied = [&] { return log.lines().count("Unbound: dns queries left: 0"); };
        QSignalSpy finished(lookup.get(), &UnboundDnsLookup::finished);
        lookup->setName("one.peer.kelvoran");
        lookup->lookup();
        // The refusal also comes through the event loop and not from within lookup(), so callers
        // see the same order of events as with a normal answer.
        QVERIFY(finished.wait(kelvoran::test::scaled(2000)));
        QCOMPARE(lookup->error(), Unbound::ERROR_INVALID_REQUEST);
        QTRY_COMPARE(emptied(), 1);
        // Unlike the ub_process() lines, this one is logged on steps without a context too, so an
        // unchanged count shows that polling has ended.
        const int steps = log.lines().filter("Unbound: dns queries left:").size();
        QTest::qWait(kelvoran::test::scaled(3 * Unbound::pollIntervalMs));
        QCOMPARE(log.lines().filter("Unbound: dns queries left:").size(), steps);
        QCOMPARE(finished.count(), 1);
        QVERIFY(log.lines().filter("ub_process").isEmpty());
    }

    void manyQueriesOnOneContext()
    {
        Unbound unbound;
        unbound.setForwarders(dnsmasq());
        // Keyed by name because answers may come back in a different order from the queries.
        QMap<QString, QList<QHostAddress>> answers;
        for (int i = 0; i < manyNames; ++i) {
            UnboundAsyncQuery *query = unbound.resolveAsync(manyName(i));
            connect(query, &UnboundAsyncQuery::finished, [&](const UnboundAsyncQuery &done) {
                // A failed comparison leaves only this handler. The answer is then not inserted,
                // and the wait below runs into its timeout.
                QCOMPARE(done.error(), Unbound::ERROR_NONE);
                answers.insert(done.name(), done.hostAddresses());
            });
        }
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), manyNames, 10000);
        for (int i = 0; i < manyNames; ++i)
            QCOMPARE(answers.value(manyName(i)), QList<QHostAddress> { manyAddress(i) });
    }

    void manyLookupsAtOnce()
    {
        // In contrast to the test above, every name gets a look-up object of its own. The pointers
        // keep the objects in place while the vector grows.
        std::vector<std::unique_ptr<UnboundDnsLookup>> lookups;
        int outcomes = 0;
        for (int i = 0; i < 8; ++i) {
            lookups.push_back(std::make_unique<UnboundDnsLookup>(dnsmasq()));
            connect(lookups.back().get(), &UnboundDnsLookup::finished, [&] { ++outcomes; });
            lookups.back()->setName(manyName(i));
            lookups.back()->lookup();
        }
        QTRY_COMPARE_WITH_TIMEOUT(outcomes, 8, 10000);
        for (int i = 0; i < 8; ++i)
            QCOMPARE(lookups[i]->hostAddresses(), QList<QHostAddress> { manyAddress(i) });
    }

    void handlerStartsNextLookup()
    {
        UnboundDnsLookup lookup(dnsmasq());
        QList<QHostAddress> collected;
        int next = 0;
        // Starting a look-up from its own finished handler requires the outcome to be complete,
        // and the old query done with, before the signal goes out. The handler starts host1 to
        // host19; at the twentieth outcome next reaches 20 and the chain ends.
        connect(&lookup, &UnboundDnsLookup::finished, [&] {
            collected += lookup.hostAddresses();
            if (++next < manyNames) {
                lookup.setName(manyName(next));
                lookup.lookup();
            }
        });
        lookup.setName(manyName(0));
        lookup.lookup();
        QTRY_COMPARE_WITH_TIMEOUT(collected.size(), manyNames, 20000);
        // The look-ups run one after another, so the addresses are in the order of the names and
        // need no sorting.
        for (int i = 0; i < manyNames; ++i)
            QCOMPARE(collected[i], manyAddress(i));
    }

    // Only records of exactly four bytes are addresses; the others are
    // skipped without reading past their ends.
    void malformedRecordsAreSkipped()
    {
        CraftedDnsServer server(QHostAddress("127.0.0.3"),
            { QByteArray::fromHex("c0000228"), QByteArray::fromHex("c000022a01"),
                QByteArray::fromHex("c00002"), QByteArray::fromHex("c0000229") });
        QVERIFY(server.isBound());
        UnboundDnsLookup lookup({ QHostAddress("127.0.0.3") });
        QSignalSpy finished(&lookup, &UnboundDnsLookup::finished);
        lookup.setName("crafted.peer.kelvoran");
        lookup.lookup();
        QVERIFY(finished.wait(kelvoran::test::scaled(10000)));
        QCOMPARE(lookup.error(), Unbound::ERROR_NONE);
        QCOMPARE(sortedTexts(lookup.hostAddresses()), QStringList({ "192.0.2.40", "192.0.2.41" }));
    }

    // The engine looks names up with the user's ids and root only as the
    // saved id. The queries leave from the look-ups' own ports, which only
    // root may bind, so no other user can hold them and no other program of
    // the user can send from them; also after the engine switched to root
    // and back around a command (glibc switches every thread of the
    // process, the resolver's own among them).
    void lookUpsLeaveFromPortsOnlyRootMayBind()
    {
        const LookUpPorts ports = LookUpPorts::get();
        QVERIFY(ports.arePrivileged());
        QVERIFY(ports.last() < 1024);
        // Must be bound before the ids are dropped below, as port 53 needs privileges.
        CraftedDnsServer server(QHostAddress("127.0.0.4"), { QByteArray::fromHex("c0000228") });
        QVERIFY(server.isBound());
        QVERIFY(TestUser::ensure());
        ScopedUserIds user;
        QVERIFY(user.isDropped());
        UnboundDnsLookup lookup({ QHostAddress("127.0.0.4") });
        QSignalSpy finished(&lookup, &UnboundDnsLookup::finished);
        for (int round = 1; round <= 2; ++round) {
            // A new name each round makes the library send a query instead of answering from its
            // cache. The count of sender ports below relies on exactly one query per round.
            lookup.setName(QStringLiteral("round%1.peer.kelvoran").arg(round));
            lookup.lookup();
            QVERIFY(finished.wait(kelvoran::test::scaled(10000)));
            QVERIFY2(lookup.error() == Unbound::ERROR_NONE,
                qPrintable(QStringLiteral("round %1: %2").arg(round).arg(lookup.errorString())));
            QCOMPARE(server.senderPorts.size(), round);
            const int from = server.senderPorts.last();
            QVERIFY2(
                from >= ports.first() && from <= ports.last(), qPrintable(QString::number(from)));
            // Switches to root and back at the end of the round, so round 1 tests the ids as first
            // dropped and round 2 tests them after a switch.
            QVERIFY(raiseEffectiveIds());
            lowerEffectiveIds();
        }
    }

    void takenPorts_data()
    {
        QTest::addColumn<int>("left");

        QTest::newRow("every port taken by another program") << 0;
        // The library tries the ports at random until one is free.
        QTest::newRow("one port left") << 1;
    }

    // Where the look-ups find no port to send from, the failure says so.
    void takenPorts()
    {
        QFETCH(int, left);

        const LookUpPorts ports = LookUpPorts::get();
        // Leaves the lowest ports of the range free. For a range of 600 to 609 and left = 1, it
        // holds 601 to 609, which is 9 = 609 - 600 + 1 - 1 ports. The guard must live until the
        // look-up has ended.
        const HeldPorts held(ports.first() + left, ports.last());
        QCOMPARE(held.count(), ports.last() - ports.first() + 1 - left);
        CraftedDnsServer server(QHostAddress("127.0.0.5"), { QByteArray::fromHex("c0000228") });
        QVERIFY(server.isBound());
        LogCapture log;
        UnboundDnsLookup lookup({ QHostAddress("127.0.0.5") });
        QSignalSpy finished(&lookup, &UnboundDnsLookup::finished);
        lookup.setName("taken.peer.kelvoran");
        lookup.lookup();
        QVERIFY(finished.wait(kelvoran::test::scaled(30000)));
        // With no port free the query cannot leave, so the server must have seen nothing. The
        // reason has to show both in the look-up and in the log, there together with the name.
        if (left == 0) {
            QCOMPARE(lookup.error(), Unbound::ERROR_RESOLVER);
            QCOMPARE(lookup.failureReason(), UnboundDnsLookup::portsTakenReason);
            QVERIFY2(
                log.text().contains("taken.peer.kelvoran: " + UnboundDnsLookup::portsTakenReason),
                qPrintable(log.text()));
            QCOMPARE(server.senderPorts, QList<int>());
        } else {
            QCOMPARE(lookup.error(), Unbound::ERROR_NONE);
            QCOMPARE(lookup.failureReason(), QString());
            // The only free port is the first of the range, so the single query has to come from
            // it.
            QCOMPARE(server.senderPorts, QList<int> { ports.first() });
        }
    }

    void forwarderChoiceIsLogged()
    {
        LogCapture log;
        // Creating the look-ups is enough, as the forwarders are logged at construction and no
        // query is needed.
        UnboundDnsLookup none({});
        UnboundDnsLookup some(dnsmasq());
        QVERIFY2(log.lines().contains("Unbound: Using no forwarders"), qPrintable(log.text()));
        // Matches a whole line, including the way Qt prints a list of addresses. The address is
        // the peer's from initTestCase and has to change along with it.
        QVERIFY2(
            log.lines().contains("Unbound: Using forwarders (QHostAddress(\"198.51.100.82\"))"),
            qPrintable(log.text()));
    }

    void errorTexts_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("rcode");
        QTest::addColumn<QString>("text");

        // The rcode of 3 must be ignored here, since it matters only for ERROR_RESOLVER.
        QTest::newRow("none") << int(Unbound::ERROR_NONE) << 3 << "NONE";
        QTest::newRow("rcode 0") << int(Unbound::ERROR_RESOLVER) << 0 << "RESOLVER No Error";
        QTest::newRow("rcode 1") << int(Unbound::ERROR_RESOLVER) << 1 << "RESOLVER Format Error";
        QTest::newRow("rcode 2") << int(Unbound::ERROR_RESOLVER) << 2 << "RESOLVER Server Failure";
        QTest::newRow("rcode 3") << int(Unbound::ERROR_RESOLVER) << 3
                                 << "RESOLVER Non-Existent Domain";
        QTest::newRow("rcode 4") << int(Unbound::ERROR_RESOLVER) << 4 << "RESOLVER Not Implemented";
        QTest::newRow("rcode 5") << int(Unbound::ERROR_RESOLVER) << 5 << "RESOLVER Query Refused";
        // An rcode without a text of its own is shown by its number.
        QTest::newRow("rcode 9") << int(Unbound::ERROR_RESOLVER) << 9 << "RESOLVER RCODE=9";
        QTest::newRow("cancelled") << int(Unbound::ERROR_OPERATION_CANCELLED) << 0 << "CANCELLED";
        QTest::newRow("invalid") << int(Unbound::ERROR_INVALID_REQUEST) << 0 << "INVALID REQUEST";
        // 7 is not one of the error values, which tests the fallback for codes the function does
        // not know.
        QTest::newRow("unknown") << 7 << 0 << "Unknown error code: 7";
    }

    void errorTexts()
    {
        QFETCH(int, error);
        QFETCH(int, rcode);
        QFETCH(QString, text);
        // The function is static, so the texts are checked without a resolver or a query.
        QCOMPARE(UnboundAsyncQuery::errorString(Unbound::Error(error), rcode), text);
    }
};

// The test class is declared in this source file, so the moc output has to be included here, after
// the class, for its signals and slots to be built.
KELVORAN_ROOT_TEST_MAIN(UnboundDnsLookupTest)
#include "tst_unbounddnslookup.moc"
