/*
 * Checks how WhatIsMyIp finds the public address and how WireGuardServerConnectivityCheck decides
 * whether another server can be reached, both against fake servers that record their requests. The
 * sites come from a wireguard.json that each test writes with writeCatalogue() before it starts a
 * query or check; init() resets it to an empty list. Most address tests shorten the waits with
 * setTiming(), whose values are the delay before a request, the minimum time-out and the time-out
 * unit, and collect the updateIp signals in order. detect() runs one query to its end, and
 * afterwards the provider's record tells which endpoint was asked and how often.
 */
#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "NullOsAbstraction.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TransportLab.h"
#include "WebLabTestCase.h"
#include "serverlist/ServerCatalogue.h"
#include "settings/BackendSettings.h"
#include "settings/DedicatedIpEntry.h"
#include "web/WhatIsMyIp.h"
#include "web/WireGuardServerConnectivityCheck.h"

#include <QElapsedTimer>
#include <memory>

using kelvoran::test::LogCapture;
using kelvoran::test::NetworkLab;
using kelvoran::test::ProviderFault;
using kelvoran::test::ProviderLab;
using kelvoran::test::ProviderRequest;
using kelvoran::test::TransportLab;
using kelvoran::test::WebLabTestCase;

// Needed for the data columns that hold a ProviderFault.
Q_DECLARE_METATYPE(ProviderFault)

namespace {

const QString servicePath = QStringLiteral("/cgi-bin/whatismyip.pl");
// The WireGuard servers answer under this path, the provider's web service under the one above, so
// the path of a request must fit its listener.
const QString apiPath = QStringLiteral("/api/v1/whatismyip");
// Read during static initialisation, so serverAddresses() has to work before main() and give at
// least two addresses.
const QString dallas = NetworkLab::serverAddresses()[0];
const QString berlin = NetworkLab::serverAddresses()[1];

// A WireGuard list of sites "USA-Dallas" and "DEU-Berlin", each with the
// servers given (none: the site is left out).
QByteArray wireGuardList(const QStringList &dallasServers, const QStringList &berlinServers)
{
    // The separator closes one quote and opens the next: servers a and b become ["a", "b"]. An
    // empty list would become [""], a site with one nameless server, which is why the callers
    // below leave such a site out.
    const auto site = [](const QStringList &servers) {
        return QString(R"({ "servers": ["%1"], "ports": [%2] })")
            .arg(servers.join("\", \""))
            .arg(ProviderLab::apiPort());
    };
    QStringList countries;
    if (!dallasServers.isEmpty())
        countries << QString(R"("USA": { "Dallas": %1 })").arg(site(dallasServers));
    if (!berlinServers.isEmpty())
        countries << QString(R"("DEU": { "Berlin": %1 })").arg(site(berlinServers));
    // With both lists empty this is still valid JSON with an empty "serverSites", the state the
    // rows call "no catalogue".
    return QString(R"({ "serverSites": { %1 } })").arg(countries.join(", ")).toUtf8();
}

// Host routes that keep the given addresses outside the tunnels.
class RoutedOs : public NullOsAbstraction {
public:
    explicit RoutedOs(const QStringList &hosts) : m_hosts(hosts) { }
    // Compares text, so the list must hold addresses as QHostAddress::toString() writes them:
    // "2001:db8::0010" in the list would never match, as the host reads "2001:db8::10".
    bool isRouteToHostProtected(const QHostAddress &host) const override
    {
        return m_hosts.contains(host.toString());
    }

private:
    QStringList m_hosts;
};

// One updateIp signal. The fields keep the order of the signal's arguments, because the lambdas
// below fill them by position.
struct Update {
    ConnectedState::PublicIpDetectionState state;
    QHostAddress address;
    // Number of the attempt the signal belongs to, starting at 1 for each chain.
    int cycle;
};

} // namespace

// The public address through another site's WireGuard server or the
// provider's service, over real TLS against the lab's fakes.
class TestPublicIp : public WebLabTestCase {
    Q_OBJECT

private slots:
    void init()
    {
        WebLabTestCase::init();
        // Dedicated entries are kept in the settings and outlive the object that wrote them, so an
        // entry of one row would otherwise still be there in the next.
        BackendSettings().setDedicatedIpEntries({});
        writeCatalogue(wireGuardList({}, {}));
    }

    void timingFollowsTheAttempt_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("timeout");

        // The time-out is the larger of 10000 and 2000 * n * n ms: attempt 2 would get 8000 and
        // stays at the minimum, attempt 3 gets 18000. The delay is 5000 whatever the attempt.
        for (auto [attempt, timeout] :
            { std::pair(1, 10000), std::pair(2, 10000), std::pair(3, 18000), std::pair(4, 32000),
                std::pair(5, 50000), std::pair(10, 200000), std::pair(20, 800000) })
            QTest::addRow("attempt %d", attempt) << attempt << 5000 << timeout;
    }

    void timingFollowsTheAttempt()
    {
        QFETCH(int, attempt);
        QFETCH(int, delay);
        QFETCH(int, timeout);

        // The empty braces stand for the default timing, so this row set also pins the defaults.
        QCOMPARE(WhatIsMyIp::retryDelay(attempt, {}), delay);
        QCOMPARE(WhatIsMyIp::requestTimeout(attempt, {}), timeout);
    }

    void serverUrlBracketsIpv6()
    {
        QCOMPARE(WhatIsMyIp::serverUrl(QHostAddress("198.51.100.10"), 1443).toString(),
            "https://198.51.100.10:1443/api/v1/whatismyip");
        // Without the brackets the port could not be told from the last group of the IPv6 address.
        QCOMPARE(WhatIsMyIp::serverUrl(QHostAddress("2001:db8::10"), 51820).toString(),
            "https://[2001:db8::10]:51820/api/v1/whatismyip");
    }

    // Which endpoint each attempt asks; every answer is the address the
    // endpoint saw, sent with the exact User-Agent.
    void asksAServerOfAnotherWireGuardSite_data()
    {
        QTest::addColumn<QByteArray>("catalogue");
        QTest::addColumn<QString>("dedicatedIp"); // a stored dedicated site with WireGuard
        QTest::addColumn<QString>("connectedSite");
        QTest::addColumn<bool>("tls12Only"); // of the servers' listeners
        // Addresses a host route keeps outside the tunnels: a tunnel's server.
        QTest::addColumn<QStringList>("routedOutside");
        QTest::addColumn<QString>("listener");

        QTest::newRow("the other site")
            << wireGuardList({ dallas }, { berlin }) << QString() << "USA-Dallas" << false
            << QStringList() << ProviderLab::apiListener(berlin);
        // Connected to Berlin, so Dallas is the one to ask. The limit applies to the servers'
        // listeners only.
        QTest::newRow("a server speaking TLS 1.2 only")
            << wireGuardList({ dallas }, { berlin }) << QString() << "DEU-Berlin" << true
            << QStringList() << ProviderLab::apiListener(dallas);
        // The connected site is left out of the draw; with no other site in the list, the
        // provider's web service takes over.
        QTest::newRow("only the connected site: default URL")
            << wireGuardList({ dallas }, {}) << QString() << "USA-Dallas" << false << QStringList()
            << ProviderLab::webListener();
        // Dallas exists only as a dedicated entry here, and no site is connected, so a request to
        // its listener could come only from that entry.
        QTest::newRow("dedicated site never asked")
            << wireGuardList({}, { berlin }) << dallas << QString() << false << QStringList()
            << ProviderLab::apiListener(berlin);
        QTest::newRow("no catalogue: default URL")
            << wireGuardList({}, {}) << QString() << QString() << false << QStringList()
            << ProviderLab::webListener();
        // A request to this server would bypass the tunnel and show the address outside it, so the
        // site counts as having no usable server.
        QTest::newRow("the other site's server routed outside: default URL")
            << wireGuardList({ dallas }, { berlin }) << QString() << "USA-Dallas" << false
            << QStringList { berlin } << ProviderLab::webListener();
        // The Dallas server is listed under both sites. The routing check works on single servers:
        // it drops that address but keeps the Berlin site for its second server.
        QTest::newRow("of the other site's servers, the one inside the tunnel")
            << wireGuardList({ dallas }, { dallas, berlin }) << QString() << "USA-Dallas" << false
            << QStringList { dallas } << ProviderLab::apiListener(berlin);
    }

    void asksAServerOfAnotherWireGuardSite()
    {
        QFETCH(QByteArray, catalogue);
        QFETCH(QString, dedicatedIp);
        QFETCH(QString, connectedSite);
        QFETCH(bool, tls12Only);
        QFETCH(QStringList, routedOutside);
        QFETCH(QString, listener);

        writeCatalogue(catalogue);
        if (!dedicatedIp.isEmpty()) {
            // The entry names a port where the lab listens, so a request wrongly sent to it would
            // be recorded rather than lost.
            DedicatedIpEntry entry;
            entry.countryCode = "US";
            entry.ipAddress = dedicatedIp;
            entry.wireGuardSupported = true;
            entry.wireGuardPort = ProviderLab::apiPort();
            BackendSettings().setDedicatedIpEntries({ entry });
        }
        if (tls12Only) {
            ProviderFault fault;
            fault.tls12Only = true;
            for (const QString &server : NetworkLab::serverAddresses())
                QVERIFY(m_web->provider().setFault(ProviderLab::apiListener(server), fault));
        }
        // The pre-release parts are joined by a dot and the build part follows a plus sign, which
        // gives the v1.2.3-rc.1+b7 expected in the User-Agent.
        WhatIsMyIp whatIsMyIp(m_web->manager(), "Kelvoran",
            SemanticVersion(1, 2, 3, { "rc", "1" }, { "b7" }), ProviderLab::url(servicePath));
        // Only the delay is shortened, from 5000 to 10 ms; the time-outs stay at their defaults,
        // so a slow handshake does not cause a retry.
        whatIsMyIp.setTiming({ 10, 10000, 2000 });
        // With an empty list it answers false for every host, so rows without routes pass through
        // the routing check too.
        const RoutedOs os(routedOutside);
        whatIsMyIp.setRouting(&os);
        if (!connectedSite.isEmpty()) {
            // Reads back the catalogue written above, so the site set as connected is built from
            // the same data the query chooses from.
            const QList<KelvoranServerSite> sites = loadServerSitesFromConfigDir();
            const auto site = std::find_if(sites.begin(), sites.end(),
                [&](const KelvoranServerSite &s) { return s.serverSiteId() == connectedSite; });
            // Fails the row if the site's id is not in the catalogue, before the iterator is used.
            QVERIFY(site != sites.end());
            whatIsMyIp.setServerSite(*site);
        }
        // The endpoint is drawn at random, so one query could hit the right one by chance; four in
        // a row make that unlikely. The record may hold earlier requests, which mid() skips below.
        const QList<ProviderRequest> before = m_web->provider().requests();
        // The site and the port are drawn anew for every attempt.
        for (int query = 0; query < 4; ++query) {
            const QList<Update> updates = detect(whatIsMyIp);
            // One DETECTING and one result mean that no attempt was retried, so the four queries
            // must account for exactly four requests.
            QCOMPARE(updates.size(), 2);
            QCOMPARE(updates[1].state, ConnectedState::DETECTED);
        }
        QTRY_COMPARE(m_web->provider().requests().size(), before.size() + 4);
        for (const ProviderRequest &request : m_web->provider().requests().mid(before.size())) {
            QCOMPARE(request.listener, listener);
            QCOMPARE(request.path, listener == ProviderLab::webListener() ? servicePath : apiPath);
            QCOMPARE(request.header("User-Agent"), "Kelvoran/v1.2.3-rc.1+b7 (Linux)");
            // Checked only where the servers are limited; elsewhere the protocol version is left
            // open.
            if (tls12Only)
                QCOMPARE(request.tlsVersion, "TLSv1.2");
        }
    }

    // One chain: DETECTING for each attempt, then one DETECTED or FAILED.
    void reportsTheDetectionStates_data()
    {
        QTest::addColumn<ProviderFault>("fault");
        QTest::addColumn<QString>("result"); // DETECTED address, or "FAILED"
        QTest::addColumn<int>("attempts");

        ProviderFault fault;
        // The line feed must be trimmed before the text is parsed, as the expected address has
        // none.
        fault.body = "198.51.100.7\n";
        QTest::newRow("address and line feed") << fault << "198.51.100.7" << 1;
        fault.body = "2001:db8::7";
        QTest::newRow("IPv6 address") << fault << "2001:db8::7" << 1;
        // An answer that is not an address ends the chain at its first attempt, whereas the error
        // statuses below are repeated up to attempt 20.
        fault.body = "not an address";
        QTest::newRow("words: no retry") << fault << "FAILED" << 1;
        // Clears the body text, so that the next row differs from a normal answer by its empty
        // body alone.
        fault = {};
        fault.emptyBody = true;
        QTest::newRow("empty body: no retry") << fault << "FAILED" << 1;
        fault = {};
        fault.status = 500;
        QTest::newRow("failing endpoint") << fault << "FAILED" << 20;
        fault.status = 401;
        QTest::newRow("refused login") << fault << "FAILED" << 20;
    }

    void reportsTheDetectionStates()
    {
        QFETCH(ProviderFault, fault);
        QFETCH(QString, result);
        QFETCH(int, attempts);

        // With the empty catalogue from init() there is no server to ask, so each request goes to
        // the default URL and meets this fault.
        QVERIFY(m_web->provider().setFault(servicePath, fault));
        WhatIsMyIp whatIsMyIp(
            m_web->manager(), "Kelvoran", SemanticVersion(1, 0, 0), ProviderLab::url(servicePath));
        whatIsMyIp.setTiming({ 10, 10000, 2000 });
        const int before = m_web->provider().requests(servicePath).size();
        const QList<Update> updates = detect(whatIsMyIp);
        // One DETECTING per attempt and a single final state: a chain of 20 failures gives 21
        // updates.
        QCOMPARE(updates.size(), attempts + 1);
        for (int attempt = 1; attempt <= attempts; ++attempt) {
            QCOMPARE(updates[attempt - 1].state, ConnectedState::DETECTING);
            QVERIFY(updates[attempt - 1].address.isNull());
            QCOMPARE(updates[attempt - 1].cycle, attempt);
        }
        const Update last = updates.last();
        // The final state carries the number of the last attempt, 20 rather than 21.
        QCOMPARE(last.cycle, attempts);
        if (result == "FAILED") {
            QCOMPARE(last.state, ConnectedState::FAILED);
            QVERIFY(last.address.isNull());
        } else {
            QCOMPARE(last.state, ConnectedState::DETECTED);
            QCOMPARE(last.address, QHostAddress(result));
        }
        QVERIFY(m_web->transport().settle());
        // Counted after the transport has settled, so a retry that follows the final state would
        // be seen.
        QCOMPARE(m_web->provider().requests(servicePath).size(), before + attempts);

        // The counter is back at 0: the next chain starts at attempt 1.
        QVERIFY(m_web->provider().clearFaults());
        const QList<Update> next = detect(whatIsMyIp);
        QCOMPARE(next.size(), 2);
        QCOMPARE(next[0].cycle, 1);
        QCOMPARE(next[1].state, ConnectedState::DETECTED);
    }

    // A query during a chain sends nothing and restarts its count.
    void queryDuringAChainRestartsItsCount()
    {
        ProviderFault fault;
        fault.status = 500;
        QVERIFY(m_web->provider().setFault(servicePath, fault));
        WhatIsMyIp whatIsMyIp(
            m_web->manager(), "Kelvoran", SemanticVersion(1, 0, 0), ProviderLab::url(servicePath));
        whatIsMyIp.setTiming({ 10, 10000, 2000 });
        const int before = m_web->provider().requests(servicePath).size();
        QList<Update> updates;
        connect(&whatIsMyIp, &WhatIsMyIp::updateIp, this,
            [&](ConnectedState::PublicIpDetectionState state, const QHostAddress &address,
                int cycle) {
                updates.append({ state, address, cycle });
                // The size check makes this happen once: in the renewed count cycle 7 comes up
                // again, but as the 13th update. The query is made from inside the signal, while
                // attempt 7 is being announced.
                if (state == ConnectedState::DETECTING && cycle == 7 && updates.size() == 7)
                    whatIsMyIp.queryMyIp();
            });
        whatIsMyIp.queryMyIp();
        QTRY_VERIFY_WITH_TIMEOUT(
            !updates.isEmpty() && updates.last().state != ConnectedState::DETECTING, 60000);
        // Attempts 1 to 7, then 2 to 20 of the renewed count.
        QCOMPARE(updates.size(), 7 + 19 + 1);
        // The attempt under way becomes number 1 of the new count, so the next is reported as 2
        // instead of 8.
        QCOMPARE(updates[7].cycle, 2);
        QCOMPARE(updates.last().state, ConnectedState::FAILED);
        QCOMPARE(updates.last().cycle, 20);
        QVERIFY(m_web->transport().settle());
        // Seven attempts before the renewal and 19 after it; the query itself added no request.
        QCOMPARE(m_web->provider().requests(servicePath).size(), before + 26);
    }

    // A stopped chain makes no further request and reports nothing more,
    // wherever it stood; the next query starts at attempt 1.
    void stopEndsTheChainWithoutAResult_data()
    {
        QTest::addColumn<ProviderFault>("fault");
        QTest::addColumn<int>("requestsBeforeStop");

        ProviderFault fault;
        fault.status = 500;
        // No request is awaited in this row, so stop() follows queryMyIp() directly, within the
        // delay before the first request.
        QTest::newRow("waiting for its first attempt") << fault << 0;
        QTest::newRow("waiting after a failed attempt") << fault << 1;
        fault = {};
        fault.hang = true;
        // The hanging endpoint has recorded the request but never answers, so stop() meets an open
        // connection.
        QTest::newRow("its request under way") << fault << 1;
    }

    void stopEndsTheChainWithoutAResult()
    {
        QFETCH(ProviderFault, fault);
        QFETCH(int, requestsBeforeStop);

        QVERIFY(m_web->provider().setFault(servicePath, fault));
        WhatIsMyIp whatIsMyIp(
            m_web->manager(), "Kelvoran", SemanticVersion(1, 0, 0), ProviderLab::url(servicePath));
        // A failed attempt waits as long as the first for its request.
        const int delay = 300;
        const int timeout = 600;
        // The unit is so small that the minimum rules: attempts 1 and 2 both get 600 ms. The delay
        // of 300 ms leaves room to call stop() before the next request.
        whatIsMyIp.setTiming({ delay, timeout, 100 });
        QList<Update> updates;
        connect(&whatIsMyIp, &WhatIsMyIp::updateIp, this,
            [&](ConnectedState::PublicIpDetectionState state, const QHostAddress &address,
                int cycle) { updates.append({ state, address, cycle }); });
        const int before = m_web->provider().requests(servicePath).size();
        whatIsMyIp.queryMyIp();
        if (requestsBeforeStop > 0)
            QVERIFY(m_web->provider().waitForRequests(servicePath, before + requestsBeforeStop));
        // The failed attempt's successor waits for its request.
        if (fault.status != 0 && requestsBeforeStop > 0)
            QTRY_COMPARE(updates.size(), requestsBeforeStop + 1);
        // One update if stopped before or during the first request, two if stopped in the delay of
        // the second attempt.
        const int reported = updates.size();
        whatIsMyIp.stop();

        // Longer than an attempt's delay and time-out together.
        QTest::qWait(kelvoran::test::scaled(2 * (delay + timeout)));
        QVERIFY(m_web->transport().settle());
        QCOMPARE(m_web->provider().requests(servicePath).size(), before + requestsBeforeStop);
        // Stopping is silent: not even FAILED is reported, so a listener keeps DETECTING as the
        // last state.
        QCOMPARE(updates.size(), reported);
        for (const Update &update : updates)
            QCOMPARE(update.state, ConnectedState::DETECTING);

        QVERIFY(m_web->provider().clearFaults());
        // The same object is used again, which shows that stop() leaves it able to start a new
        // chain.
        const QList<Update> next = detect(whatIsMyIp);
        QCOMPARE(next.size(), 2);
        QCOMPARE(next[0].cycle, 1);
        QCOMPARE(next[1].state, ConnectedState::DETECTED);
    }

    // The injected delay comes before each request, and each attempt's
    // time-out is max(minimum, unit·n²).
    void waitsTheInjectedDelayAndTimeOuts()
    {
        ProviderFault fault;
        fault.hang = true;
        QVERIFY(m_web->provider().setFault(servicePath, fault));
        WhatIsMyIp whatIsMyIp(
            m_web->manager(), "Kelvoran", SemanticVersion(1, 0, 0), ProviderLab::url(servicePath));
        const int delay = 300;
        // The larger of 600 and 100 * n * n: 100 and 400 stay below the minimum, and attempt 3
        // gets 900.
        whatIsMyIp.setTiming({ delay, 600, 100 });
        QList<qint64> detecting;
        QElapsedTimer clock;
        connect(&whatIsMyIp, &WhatIsMyIp::updateIp, this,
            [&](ConnectedState::PublicIpDetectionState state) {
                // The first DETECTING comes during queryMyIp() itself, so the clock has to be
                // started before that call.
                if (state == ConnectedState::DETECTING)
                    detecting << clock.elapsed();
            });
        const int before = m_web->provider().requests(servicePath).size();
        // Wall-clock time, because the provider stamps its requests with a date and time that the
        // elapsed timer cannot be compared with.
        const QDateTime queried = QDateTime::currentDateTimeUtc();
        clock.start();
        whatIsMyIp.queryMyIp();
        QTRY_VERIFY(m_web->provider().requests(servicePath).size() > before);
        QVERIFY(m_web->provider().requests(servicePath)[before].time >= queried.addMSecs(delay));
        // Four DETECTING signals enclose three complete attempts, about 900, 900 and 1200 ms long.
        QTRY_COMPARE_WITH_TIMEOUT(detecting.size(), 4, 20000);
        // Attempts 1 to 3 allow 600, 600 and 900 ms.
        const QList<int> timeouts { 600, 600, 900 };
        for (int attempt = 1; attempt <= 3; ++attempt) {
            // DETECTING is sent at the start of the delay, so the gap to the next one holds the
            // delay and the whole time-out.
            const qint64 took = detecting[attempt] - detecting[attempt - 1];
            const int timeout = timeouts[attempt - 1];
            // The delay's timer is precise; a busy machine makes both late.
            QVERIFY2(took >= delay + kelvoran::test::earliestCoarseTimeout(timeout)
                    && took < delay + timeout + kelvoran::test::scaled(1500),
                qPrintable(QString("attempt %1 took %2 ms").arg(attempt).arg(took)));
        }
    }

    // Any answer of the other server means it was reached; only silence or a
    // network error does not.
    void connectivityCheckAnswers_data()
    {
        QTest::addColumn<ProviderFault>("fault"); // of the path
        QTest::addColumn<ProviderFault>("listenerFault"); // of the other server
        QTest::addColumn<QString>("answer");

        const ProviderFault none;
        ProviderFault fault;
        QTest::newRow("answer") << none << none << "success";
        fault.status = 401;
        QTest::newRow("refused login") << fault << none << "success";
        fault.status = 500;
        // A status 500 is expected to count as not reached, while the 401 above counts as reached.
        QTest::newRow("server error") << fault << none << "failure";
        fault = {};
        fault.hang = true;
        QTest::newRow("no answer") << fault << none << "failure";
        fault = {};
        fault.certificate = "self-signed";
        // The handshake is refused before any request is sent, yet the server has shown that it is
        // there.
        QTest::newRow("refused certificate") << none << fault << "success";
        fault = {};
        fault.tls12Only = true;
        QTest::newRow("TLS 1.2 only") << none << fault << "success";
    }

    void connectivityCheckAnswers()
    {
        QFETCH(ProviderFault, fault);
        QFETCH(ProviderFault, listenerFault);
        QFETCH(QString, answer);

        // Both servers belong to one site: this check excludes the current server by its address,
        // not its site, so Berlin is the only candidate left.
        writeCatalogue(wireGuardList({ dallas, berlin }, {}));
        QVERIFY(m_web->provider().setFault(apiPath, fault));
        QVERIFY(m_web->provider().setFault(ProviderLab::apiListener(berlin), listenerFault));
        WireGuardServerConnectivityCheck check(m_web->manager());
        // A handshake of another server that answers takes longer on a
        // loaded machine: the time-out stretches with it.
        const int timeout = kelvoran::test::scaled(1000);
        check.setRequestTimeout(timeout);
        QSignalSpy success(&check, &WireGuardServerConnectivityCheck::connectivitySuccess);
        QSignalSpy failure(&check, &WireGuardServerConnectivityCheck::connectivityFailure);
        const int before = m_web->provider().requests(apiPath).size();
        QElapsedTimer clock;
        clock.start();
        check.checkConnectivity(dallas, ProviderLab::apiPort());
        // Neither signal may be sent from inside checkConnectivity(); the result arrives through
        // the event loop.
        QCOMPARE(success.size() + failure.size(), 0);
        // Waits on the sum so that either signal ends the wait, and a wrong one fails at the next
        // comparison instead of running into the limit.
        QTRY_COMPARE_WITH_TIMEOUT(success.size() + failure.size(), 1, 20000);
        QCOMPARE(success.size(), answer == "success" ? 1 : 0);
        // The failure has to come from the request's time-out, not from an earlier error.
        if (fault.hang)
            QVERIFY(clock.elapsed() >= kelvoran::test::earliestCoarseTimeout(timeout));
        // A refused certificate stops the connection before the request, so there would be nothing
        // to wait for in that row.
        if (listenerFault.certificate.isEmpty()) {
            QVERIFY(m_web->provider().waitForRequests(apiPath, before + 1));
            const ProviderRequest request = m_web->provider().requests(apiPath)[before];
            QCOMPARE(request.listener, ProviderLab::apiListener(berlin));
        }
        // Leaves time for a second signal, as the check must report exactly once.
        QTest::qWait(kelvoran::test::scaled(200));
        QCOMPARE(success.size() + failure.size(), 1);
    }

    void connectivityCheckWithoutAnotherServerStaysSilent()
    {
        writeCatalogue(wireGuardList({ dallas }, {}));
        WireGuardServerConnectivityCheck check(m_web->manager());
        QSignalSpy success(&check, &WireGuardServerConnectivityCheck::connectivitySuccess);
        QSignalSpy failure(&check, &WireGuardServerConnectivityCheck::connectivityFailure);
        const int before = m_web->provider().requests(apiPath).size();
        LogCapture log;
        check.checkConnectivity(dallas, ProviderLab::apiPort());
        // Read without waiting, so the line must be logged before checkConnectivity() returns; the
        // text is matched letter by letter.
        QVERIFY(log.text().contains("no other Ip found other that current server"));
        // The wait runs the event loop for both signals, so the failure count read afterwards
        // covers the same span.
        QVERIFY(!success.wait(kelvoran::test::scaled(500)));
        QCOMPARE(failure.size(), 0);
        QVERIFY(m_web->transport().settle());
        QCOMPARE(m_web->provider().requests(apiPath).size(), before);
    }

private:
    // Replaces the whole file in the lab's configuration directory.
    void writeCatalogue(const QByteArray &json)
    {
        m_web->lab().configDirectory().write("wireguard.json", json);
    }

    // Runs one query to its end.
    QList<Update> detect(WhatIsMyIp &whatIsMyIp)
    {
        QList<Update> updates;
        const QMetaObject::Connection connection = connect(&whatIsMyIp, &WhatIsMyIp::updateIp, this,
            [&](ConnectedState::PublicIpDetectionState state, const QHostAddress &address,
                int cycle) {
                updates.append({ state, address, cycle });
            });
        // The first DETECTING is expected before this call returns. If it is missing, the list
        // goes back as it is and the caller's size check fails.
        whatIsMyIp.queryMyIp();
        // DETECTING at once.
        if (updates.size() != 1 || updates[0].state != ConnectedState::DETECTING)
            return updates;
        // Bounds the wait: a chain that never ends returns a list still ending in DETECTING, which
        // the caller's state check turns into a failure.
        QElapsedTimer waited;
        waited.start();
        while ((updates.isEmpty() || updates.last().state == ConnectedState::DETECTING)
            && waited.elapsed() < kelvoran::test::scaled(60000))
            QTest::qWait(kelvoran::test::scaled(20));
        // Nothing after the end.
        QTest::qWait(kelvoran::test::scaled(100));
        // Tests call detect() several times on one object; the lambda of an earlier call must not
        // run again, as it writes into that call's local list.
        disconnect(connection);
        return updates;
    }
};

KELVORAN_ROOT_TEST_MAIN(TestPublicIp)

#include "tst_publicip.moc"
