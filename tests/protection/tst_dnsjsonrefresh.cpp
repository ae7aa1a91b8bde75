/*
 * Runs passes of LocalDnsJsonRefresh against a dnsmasq process in a peer network namespace and
 * checks what they leave in the local cache file. start() returns while queries are still open, so
 * the tests spin the event loop until the finish signal or the awaited log lines appear. A Pass
 * listens to the signals, copies the written cache at the finish and deletes the file; a test that
 * reads addresses afterwards first puts that copy back with writeCache(). Old addresses come from
 * 203.0.113.x and fresh IPv4 answers from 192.0.2.x, so a result shows which of the two survived.
 */
#include "protection/DnsJson.h"
#include "protection/LocalDnsJsonRefresh.h"
#include "protection/Unbound.h"

#include "LogCapture.h"
#include "PeerNamespace.h"
#include "TestMain.h"
#include "TestTime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <memory>

using kelvoran::test::LogCapture;
using kelvoran::test::PeerNamespace;

namespace {

const QString oldStamp = QStringLiteral("2026-03-01T12:00:00Z");

// Each name meets a different fate in a pass: "one" is answered and replaced, "missing" fails and
// keeps its address, "zero" gets an unusable answer and loses its entry, and "elsewhere.example"
// is not asked for and must stay untouched.
QJsonObject oldCache()
{
    return { { "last-update", oldStamp },
        { "resolve",
            QJsonObject { { "one.peer.kelvoran", QJsonArray { "203.0.113.1" } },
                { "missing.peer.kelvoran", QJsonArray { "203.0.113.2" } },
                { "zero.peer.kelvoran", QJsonArray { "203.0.113.3" } },
                { "elsewhere.example", QJsonArray { "203.0.113.4" } } } } };
}

// A failing QVERIFY returns from this helper alone, so the calling test runs on although it is
// already marked as failed. The file is closed when the QFile goes out of scope, so its content is
// on disk for the next reader.
void writeCache(const QJsonObject &json)
{
    QFile file(DnsJson::localFile().absoluteFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(QJsonDocument(json).toJson()) > 0);
}

// Sorted because a DNS server may give several addresses in a varying order. A name without an
// entry gives an empty list.
QStringList cached(const QString &name)
{
    QStringList texts;
    for (const QHostAddress &address : DnsJson::hostAddresses(DnsJson::loadLocal(), name))
        texts << address.toString();
    texts.sort();
    return texts;
}

QStringList lookedUp(const LogCapture &log)
{
    QStringList names;
    // The hostname stands between the first pair of quotes in the log line, which is section 1
    // when splitting at the quote. Repeated look-ups stay in the list, so callers can count them.
    for (const QString &line : log.lines().filter("look up Ips for hostname: "))
        names << line.section('"', 1, 1);
    return names;
}

} // namespace

// Passes of the cache refresh against a dnsmasq peer; no query leaves the
// test's namespaces.
class DnsJsonRefreshTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PeerNamespace> m_peer;
    QSharedPointer<QProcess> m_dnsmasq;

    QList<QHostAddress> dnsmasq() const { return { QHostAddress(m_peer->peerAddress()) }; }

    // Counts the pass's signals and removes the cache at its end, so that a
    // second write would show as a file again.
    struct Pass {
        // The lambdas hold the address of this object, so it must stay in place for as long as the
        // refresh can emit.
        explicit Pass(LocalDnsJsonRefresh &refresh)
        {
            // Without a context object the lambda runs inside the emit, so the cache file must
            // already be written when the signal is sent.
            QObject::connect(&refresh, &LocalDnsJsonRefresh::dnslookupfinished, [this] {
                ++finished;
                written = DnsJson::loadLocal();
                DnsJson::removeLocalFile();
            });
            QObject::connect(&refresh, &LocalDnsJsonRefresh::lookingUpHostname,
                [this](const QString &name, int index, int size) {
                    indices << index;
                    sizes << size;
                    names << name;
                });
        }
        int finished = 0;
        QJsonObject written;
        QList<int> indices;
        QList<int> sizes;
        QStringList names;
    };

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        m_peer = std::make_unique<PeerNamespace>("rfdns", "203.0.113.101/24", "203.0.113.102/24");
        QVERIFY(m_peer->isUp());
        // With no upstream servers and no hosts file, dnsmasq answers from these options alone.
        // The --local option makes it answer for the whole peer.kelvoran domain itself, so a name
        // not listed here, such as missing.peer.kelvoran, is reported as non-existent instead of
        // being forwarded.
        m_dnsmasq = m_peer->start("/usr/sbin/dnsmasq",
            { "--keep-in-foreground", "--no-daemon", "--conf-file=/dev/null", "--no-resolv",
                "--no-hosts", "--user=root", "--pid-file=", "--log-facility=-", "--bind-interfaces",
                "--listen-address=" + m_peer->peerAddress(), "--local=/peer.kelvoran/",
                "--address=/one.peer.kelvoran/192.0.2.10",
                "--host-record=two.peer.kelvoran,192.0.2.21",
                "--host-record=two.peer.kelvoran,192.0.2.22",
                "--host-record=v6only.peer.kelvoran,2001:db8::5",
                "--address=/zero.peer.kelvoran/0.0.0.0" });
        QVERIFY(m_dnsmasq);
        // readAll() drains the process's buffer, and the start message may arrive in pieces, so
        // the output is collected across the retries. A query sent before dnsmasq listens would
        // fail.
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT(
            (output += m_dnsmasq->readAll()).contains("started, version"), 10000);
    }

    void cleanupTestCase()
    {
        m_dnsmasq.reset();
        m_peer.reset();
    }

    // QtTest calls this before each data row too, so a row never sees what the one before it wrote
    // or removed.
    void init() { writeCache(oldCache()); }

    void passStoresUsableIPv4Answers_data()
    {
        QTest::addColumn<bool>("stamp");
        QTest::newRow("scheduled pass stamps") << true;
        QTest::newRow("start-up pass keeps the stamp") << false;
    }

    void passStoresUsableIPv4Answers()
    {
        QFETCH(bool, stamp);

        LogCapture log;
        // Seven entries with six distinct names: "one" comes twice, and the last is a literal
        // address that needs no query.
        const QStringList names { "one.peer.kelvoran", "two.peer.kelvoran", "one.peer.kelvoran",
            "missing.peer.kelvoran", "zero.peer.kelvoran", "v6only.peer.kelvoran", "192.0.2.99" };
        LocalDnsJsonRefresh refresh(names, dnsmasq(), stamp);
        Pass pass(refresh);
        // A stamp in whole seconds, like oldStamp, can read back up to 999 ms earlier than the
        // moment it was taken; the second of slack covers that.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        refresh.start();
        QTRY_COMPARE_WITH_TIMEOUT(pass.finished, 1, 20000);

        // The duplicate is looked up once, but counted in the size.
        QCOMPARE(pass.indices, QList<int>({ 1, 2, 3, 4, 5, 6 }));
        // The parentheses build six elements of value 7; braces would give the two elements 6 and
        // 7.
        QCOMPARE(pass.sizes, QVector<int>(6, 7).toList());
        QCOMPARE(lookedUp(log).count("one.peer.kelvoran"), 1);
        QCOMPARE(log.lines().filter("no look up is needed for").size(), 1);

        // Pass removed the file at the finish, and cached() reads from the file.
        writeCache(pass.written);
        QCOMPARE(cached("one.peer.kelvoran"), QStringList { "192.0.2.10" });
        QCOMPARE(cached("two.peer.kelvoran"), QStringList({ "192.0.2.21", "192.0.2.22" }));
        QCOMPARE(cached("missing.peer.kelvoran"), QStringList { "203.0.113.2" });
        // An answer without a usable address drops the old one, unlike the failed look-up above,
        // which keeps it.
        QCOMPARE(cached("zero.peer.kelvoran"), QStringList {});
        QCOMPARE(cached("v6only.peer.kelvoran"), QStringList {});
        QCOMPARE(cached("elsewhere.example"), QStringList { "203.0.113.4" });
        // QJsonObject gives its keys sorted, so the expected list is alphabetical. It also shows
        // that the names without usable addresses have no entry at all, not an empty one, and that
        // the literal address is not stored.
        const QStringList resolved = pass.written.value("resolve").toObject().keys();
        QCOMPARE(resolved,
            QStringList({ "elsewhere.example", "missing.peer.kelvoran", "one.peer.kelvoran",
                "two.peer.kelvoran" }));
        if (stamp)
            QVERIFY(DnsJson::lastUpdate(pass.written) >= before);
        else
            QCOMPARE(pass.written.value("last-update").toString(), oldStamp);

        // Just the non-existent name counts as a failure; v6only, which exists but has no IPv4
        // address, must not be logged as one.
        const QStringList failed = log.lines().filter("DNS Lookup failed for");
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed.first().contains("missing.peer.kelvoran")
                && failed.first().contains("RESOLVER Non-Existent Domain")
                && failed.first().contains("ERROR_RESOLVER"),
            qPrintable(failed.first()));
        const QStringList ignored = log.lines().filter("Ignoring additional record for hostname");
        QCOMPARE(ignored.size(), 1);
        QVERIFY2(
            ignored.first().contains("zero.peer.kelvoran") && ignored.first().contains("0.0.0.0"),
            qPrintable(ignored.first()));

        // Nothing more is written after the end.
        QVERIFY(DnsJson::removeLocalFile());
        // Several poll intervals give a leftover timer or a late answer the time to show itself as
        // a second finish or a new file.
        QTest::qWait(kelvoran::test::scaled(3 * Unbound::pollIntervalMs));
        QCOMPARE(pass.finished, 1);
        QVERIFY(!DnsJson::localFileExists());
    }

    // stop() while an answer is on its way: the answer is kept, nothing more
    // is looked up, and the pass ends only when that was the last name.
    void stopDuringLookUp_data()
    {
        QTest::addColumn<int>("stopAt");
        QTest::newRow("first of two names") << 1;
        QTest::newRow("last of two names") << 2;
    }

    void stopDuringLookUp()
    {
        QFETCH(int, stopAt);

        LogCapture log;
        LocalDnsJsonRefresh refresh({ "one.peer.kelvoran", "two.peer.kelvoran" }, dnsmasq(), true);
        Pass pass(refresh);
        // The signal comes while the refresh is still starting the look-up. The zero timer puts
        // stop() off until control is back in the event loop, so that it meets a query under way.
        connect(&refresh, &LocalDnsJsonRefresh::lookingUpHostname, this,
            [&](const QString &, int index) {
                if (index == stopAt)
                    QTimer::singleShot(0, &refresh, [&] { refresh.stop(); });
            });
        refresh.start();
        QTRY_COMPARE_WITH_TIMEOUT(log.lines().filter("look up done for").size(), stopAt, 10000);
        QTest::qWait(kelvoran::test::scaled(3 * Unbound::pollIntervalMs));
        QCOMPARE(lookedUp(log).size(), stopAt);
        // Stopped at the first name, the pass is left unfinished; stopped at the second, no name
        // remains and the answer completes it.
        QCOMPARE(pass.finished, stopAt == 2 ? 1 : 0);

        if (stopAt == 1) {
            // Started again, the pass goes on with the name after it.
            refresh.start();
            QTRY_COMPARE_WITH_TIMEOUT(pass.finished, 1, 10000);
            // Two look-ups in total show that the name already answered is not asked for again.
            QCOMPARE(lookedUp(log).size(), 2);
        }
        QCOMPARE(pass.names.size(), 2);
        writeCache(pass.written);
        QCOMPARE(cached("one.peer.kelvoran"), QStringList { "192.0.2.10" });
        QCOMPARE(cached("two.peer.kelvoran"), QStringList({ "192.0.2.21", "192.0.2.22" }));
    }

    void startAgainDuringLookUpEndsOnce()
    {
        LogCapture log;
        LocalDnsJsonRefresh refresh(
            { "one.peer.kelvoran", "two.peer.kelvoran", "missing.peer.kelvoran" }, dnsmasq(), true);
        Pass pass(refresh);
        refresh.start();
        // A second start while a query is open must neither cancel it nor begin the list anew,
        // which the three look-ups and the absent "CANCELLED" confirm below.
        refresh.start();
        QTRY_COMPARE_WITH_TIMEOUT(pass.finished, 1, 20000);
        // With no names left, this start finishes before it returns, so the count is 2 without any
        // waiting.
        refresh.start();
        QCOMPARE(pass.finished, 2);
        QTest::qWait(kelvoran::test::scaled(3 * Unbound::pollIntervalMs));
        QCOMPARE(pass.finished, 2);
        QCOMPARE(lookedUp(log).size(), 3);
        QVERIFY(log.lines().filter("CANCELLED").isEmpty());
    }

    // The finish signal comes from within start(), so a listener must be connected beforehand.
    // Without stamping, the cache comes out equal to the old one.
    void emptyListEndsInsideStart()
    {
        LocalDnsJsonRefresh refresh({}, dnsmasq(), false);
        Pass pass(refresh);
        refresh.start();
        QCOMPARE(pass.finished, 1);
        QCOMPARE(pass.written, oldCache());
        QVERIFY(pass.indices.isEmpty());
    }

    void noCacheDirectoryWritesNothing()
    {
        const QByteArray saved = qgetenv("XDG_CACHE_HOME");
        // A regular file in place of the cache home means that no directory can be created beneath
        // it.
        const QString blocker = QDir::homePath() + "/not-a-directory";
        QFile(blocker).open(QIODevice::WriteOnly);
        qputenv("XDG_CACHE_HOME", blocker.toUtf8());
        // Should the cache path come out empty or relative, the write would land in the current
        // directory, and this listing would reveal it.
        const QStringList before = QDir::current().entryList(QDir::Files);

        LocalDnsJsonRefresh refresh({ "one.peer.kelvoran" }, dnsmasq(), true);
        QSignalSpy finished(&refresh, &LocalDnsJsonRefresh::dnslookupfinished);
        refresh.start();
        // wait() counts just signals that arrive after it is called, so this also needs the pass
        // to finish after start() has returned.
        QVERIFY(finished.wait(kelvoran::test::scaled(10000)));
        QCOMPARE(QDir::current().entryList(QDir::Files), before);
        QCOMPARE(QFileInfo(blocker).size(), 0);
        // A null value means that the variable was not set, which differs from set but empty, so
        // it is removed again and not set to an empty text.
        if (saved.isNull())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", saved);
    }
};

KELVORAN_ROOT_TEST_MAIN(DnsJsonRefreshTest)
#include "tst_dnsjsonrefresh.moc"
