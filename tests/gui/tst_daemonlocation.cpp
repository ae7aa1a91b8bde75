/*
 * Checks that VPN events passed to the daemon frontend stop and restart a location query. A local
 * web lab plays the provider: it delays its answer so that the query is still pending when the
 * connection attempt begins, and counts requests, which tells a silenced query from one that was
 * sent again.
 */
#include "NamespaceSandbox.h"
#include "RecordingPeers.h"
#include "TestMain.h"
#include "TransportLab.h"
#include "shell/DaemonVpnFrontend.h"
#include "web/WhatIsMyLocation.h"

#include <memory>

using namespace kelvoran::test;

Q_DECLARE_METATYPE(GeoLocation)

// The daemon frontend drives the location query against the provider lab's
// fake: a new attempt silences the pending query, the VPN's end starts one.
class TestDaemonLocation : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        qRegisterMetaType<GeoLocation>();
        m_web = std::make_unique<TrustedWebLab>();
        QVERIFY2(m_web->isUp(), qPrintable(m_web->failure()));
    }

    void cleanupTestCase() { m_web.reset(); }

    void attemptStopsAndEndRestartsTheQuery()
    {
        const QString path = QStringLiteral("/cgi-bin/whatismylocation.pl");
        ProviderFault fault;
        fault.body = R"({"latitude":"52.52","longitude":"13.405","country_code3":"DEU"})";
        // Long enough for the two events below to arrive before the answer.
        fault.delayMs = 800;
        QVERIFY(m_web->provider().setFault(path, fault));
        WhatIsMyLocation location(
            m_web->manager(), "Kelvoran", SemanticVersion(2, 0, 1), ProviderLab::url(path));
        QSignalSpy updates(&location, &WhatIsMyLocation::updateLocation);
        DaemonVpnFrontend daemon(&location);
        const int before = m_web->provider().requests(path).size();

        location.queryMyLocation();
        // The request must have reached the provider first, or there would be no pending query to
        // stop.
        QTRY_VERIFY(m_web->provider().requests(path).size() > before);
        send(daemon, "step:x");
        send(daemon, "init:x");
        // Waits past the 800 ms delay, so an answer that was not silenced would show up here.
        QVERIFY(!updates.wait(kelvoran::test::scaled(1500)));
        QVERIFY(m_web->transport().settle());
        QCOMPARE(m_web->provider().requests(path).size(), before + 1);

        send(daemon, "terminated");
        QTRY_COMPARE_WITH_TIMEOUT(updates.size(), 1, 10000);
        QCOMPARE(updates[0][0].value<GeoLocation>().countryCode(), QString("DEU"));
        // Two requests in all: the silenced one and the one started by "terminated".
        QCOMPARE(m_web->provider().requests(path).size(), before + 2);
    }

private:
    std::unique_ptr<TrustedWebLab> m_web;
};

KELVORAN_ROOT_TEST_MAIN(TestDaemonLocation)
#include "tst_daemonlocation.moc"
