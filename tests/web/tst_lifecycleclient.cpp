/*
 * Drives LifeCycleClient's version check over TLS against a fake provider and judges it by three
 * traces: the requests the provider recorded, the updateAvailable signal and the captured log
 * lines. A data row usually sets a fault for the version path first, then builds the client with
 * makeClient(), attaches signal spy and log capture, and only then calls checkVersion(), so
 * nothing the check emits is missed. The provider's request record is compared with a count taken
 * before the check, because it may already hold earlier requests. The client lives in a member,
 * which cleanup() empties after each row.
 */
#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TransportLab.h"
#include "WebLabTestCase.h"
#include "web/LifeCycleClient.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QTemporaryDir>
#include <memory>

using kelvoran::test::LogCapture;
using kelvoran::test::NetworkLab;
using kelvoran::test::ProviderFault;
using kelvoran::test::ProviderLab;
using kelvoran::test::ProviderRequest;
using kelvoran::test::TransportLab;
using kelvoran::test::WebLabTestCase;

// Lets QTest::addColumn() and QFETCH() carry a ProviderFault, since test data is stored by meta
// type.
Q_DECLARE_METATYPE(ProviderFault)

namespace {

// The client is given only the base "/lifecycle/"; the rest of this path is its own doing, so a
// wrong path shows up as a missing request.
const QString versionPath = QStringLiteral("/lifecycle/versions/current/Linux");
// Has a pre-release and a build part so that the User-Agent check covers the whole version string,
// not just its three numbers.
const QString ownVersion = QStringLiteral("v2.5.7-build.41.3+g3fa91c0");
// Serves twice: alone it is the first line logged for an answer, and with a suffix it begins the
// lines that tell the outcome.
const QString resultPrefix = QStringLiteral("LifeCycleClient/OnCheckVersionSuccess");

// Keeps the order of the log, which answers() relies on when it compares whole lists, and keeps
// repeated lines, which the tests count as attempts.
QStringList linesStartingWith(const LogCapture &log, const QString &prefix)
{
    QStringList lines;
    for (const QString &line : log.lines()) {
        if (line.startsWith(prefix))
            lines.append(line);
    }
    return lines;
}

} // namespace

// The version check against the provider lab's version service: what the
// request carries, what each answer leads to, the retries of a failing
// service and the end of a check.
class TestLifeCycleClient : public WebLabTestCase {
    Q_OBJECT

private slots:
    // QtTest calls this after every row, including one that a failed check left early. The client
    // goes first, so that deletions its end leaves pending are still carried out by the flush
    // below.
    void cleanup()
    {
        m_client.reset();
        // The ended requests' handlers delete themselves.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void request_data()
    {
        // Null and empty differ here: request() writes a file for any array that is not null, even
        // an empty one.
        QTest::addColumn<QByteArray>("buildConf"); // null: no file
        QTest::addColumn<QString>("credentials");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("authorization"); // null: none sent

        QTest::newRow("no build.conf")
            << QByteArray() << QString() << "flavor=targz/amd64" << QByteArray();
        // A flavour that is present but empty gives an empty query, whereas a missing file gives
        // the default targz/amd64.
        QTest::newRow("empty flavour")
            << QByteArray("[build]\nflavor=\n") << QString() << QString() << QByteArray();
        QTest::newRow("flavour of its own") << QByteArray("[build]\nflavor=deb/arm64\n")
                                            << QString() << "flavor=deb/arm64" << QByteArray();
        // The umlauts take two bytes each in UTF-8, so 14 bytes are encoded for 12 characters; a
        // Latin-1 encoding would give another header.
        QTest::newRow("credentials as UTF-8")
            << QByteArray() << QString::fromUtf8("lab:pässwörd") << "flavor=targz/amd64"
            << "Basic " + QString::fromUtf8("lab:pässwörd").toUtf8().toBase64();
    }

    // The service answers only a request with the right checksum: the check
    // ends in an offer of its newer version.
    void request()
    {
        QFETCH(QByteArray, buildConf);
        QFETCH(QString, credentials);
        QFETCH(QString, query);
        QFETCH(QByteArray, authorization);

        QTemporaryDir buildDirectory;
        if (!buildConf.isNull()) {
            // The file object ends with this block, which flushes and closes it before
            // makeClient() hands the directory to the client.
            QFile file(buildDirectory.filePath("build.conf"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(buildConf);
        }
        makeClient(ownVersion, credentials, buildDirectory.path());
        QSignalSpy offers(m_client.get(), &LifeCycleClient::updateAvailable);
        const int before = m_web->provider().requests(versionPath).size();
        m_client->checkVersion();
        QVERIFY(offers.wait(kelvoran::test::scaled(30000)));

        const QList<ProviderRequest> requests = m_web->provider().requests(versionPath);
        QCOMPARE(requests.size(), before + 1);
        const ProviderRequest &sent = requests.last();
        QCOMPARE(sent.method, "GET");
        QCOMPARE(sent.query, query);
        // The digest covers "Linux" followed directly by the key, with no separator, and is sent
        // as lower-case hex.
        QCOMPARE(sent.header("X-CHECKSUM"),
            QCryptographicHash::hash("Linux" + m_web->provider().settings().checksumKey.toUtf8(),
                QCryptographicHash::Sha256)
                .toHex());
        // The blank after the closing bracket belongs to the expected value.
        QCOMPARE(sent.header("User-Agent"), "KelvoranDesktop/" + ownVersion.toUtf8() + " (Linux) ");
        // A null QByteArray equals an empty one, so for rows without credentials this shows that
        // no header value arrived.
        QCOMPARE(sent.header("Authorization"), authorization);
        QCOMPARE(sent.tlsVersion, "TLSv1.3");
    }

    void answers_data()
    {
        QTest::addColumn<QString>("own");
        QTest::addColumn<ProviderFault>("fault");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QStringList>("lines"); // of the outcome, after its first

        // Taken from the lab's own settings, so the rows stay right when the served version
        // changes. It must lie between ownVersion and v100.0.0.
        const QString current = kelvoran::test::ProviderSettings::testValues()
                                    .version.value("current-version")
                                    .toString();
        ProviderFault fault;
        QTest::newRow("newer version")
            << ownVersion << fault << true
            << QStringList { resultPrefix + ": software update available " + current };
        QTest::newRow("the same version")
            << current << fault << false
            << QStringList { resultPrefix + ": software is up to date " + current };
        QTest::newRow("own version newer")
            << "v100.0.0" << fault << false
            << QStringList { resultPrefix + ": software is up to date " + current };
        fault.omit = QStringList { "changelog-url" };
        // With one field left out nothing is offered and no outcome line follows the plain first
        // one, hence the empty list.
        QTest::newRow("no changelog-url") << ownVersion << fault << false << QStringList();
        // The fault is reused from row to row; without this reset the omitted field would carry
        // over into the next rows.
        fault = {};
        fault.notJson = true;
        const QString notParsed = resultPrefix + ": Can not parse JSON: ";
        const QString html = "<html><body>not JSON</body></html>";
        // Two lines are expected: the body alone, then the body with the parser's error number
        // attached without a space.
        QTest::newRow("not JSON") << ownVersion << fault << false
                                  << QStringList { notParsed + html,
                                         notParsed + html
                                             + QString::number(QJsonParseError::IllegalValue) };
        fault = {};
        fault.body = " [1] ";
        // An array is valid JSON but not an object, so the error number is 0,
        // QJsonParseError::NoError, and the second line ends in "[1]0". The blanks around the body
        // are gone in both lines.
        QTest::newRow("an array") << ownVersion << fault << false
                                  << QStringList { notParsed + "[1]", notParsed + "[1]0" };
        fault = {};
        fault.body = R"({"current-version":"v99.0","download-url":"x","changelog-url":"y"})";
        // 99 is above the client's 2, yet no offer is expected: a version with only two numbers
        // ends as "up to date".
        QTest::newRow("version without patch number")
            << ownVersion << fault << false
            << QStringList { resultPrefix + ": software is up to date v99.0" };
    }

    void answers()
    {
        QFETCH(QString, own);
        QFETCH(ProviderFault, fault);
        QFETCH(bool, offered);
        QFETCH(QStringList, lines);

        QVERIFY(m_web->provider().setFault(versionPath, fault));
        makeClient(own);
        QSignalSpy offers(m_client.get(), &LifeCycleClient::updateAvailable);
        LogCapture log;
        m_client->checkVersion();
        // Matches the bare prefix as a whole line. The remaining lines and the signal are compared
        // right after it, so they must come in the same event loop turn.
        QTRY_VERIFY_WITH_TIMEOUT(log.lines().contains(resultPrefix), 30000);

        QCOMPARE(linesStartingWith(log, resultPrefix), QStringList { resultPrefix } + lines);
        QCOMPARE(offers.size(), offered ? 1 : 0);
        if (offered) {
            const QJsonObject served = m_web->provider().settings().version;
            QCOMPARE(offers[0][0].toString(), served.value("current-version").toString());
            QCOMPARE(offers[0][1].toUrl(), QUrl(served.value("download-url").toString()));
            QCOMPARE(offers[0][2].toUrl(), QUrl(served.value("changelog-url").toString()));
        }
        // No retry after an answer, whatever it held.
        QVERIFY(m_web->transport().settle());
        QCOMPARE(linesStartingWith(log, "LifeCycleClient/doCheckVersion").size(), 1);
    }

    void failingService_data()
    {
        QTest::addColumn<ProviderFault>("fault");
        QTest::addColumn<bool>("timed"); // each attempt ends by its time-out

        ProviderFault fault;
        fault.hang = true;
        // Only this row waits for time-outs; the other two get an answer that the client refuses,
        // and they are retried all the same.
        QTest::newRow("no answer") << fault << true;
        fault = {};
        fault.status = 401;
        QTest::newRow("status 401") << fault << false;
        fault = {};
        fault.signature = "invalid";
        QTest::newRow("body not signed by the provider") << fault << false;
    }

    // Four requests, attempt n allowed n * n time units, then silence.
    void failingService()
    {
        QFETCH(ProviderFault, fault);
        QFETCH(bool, timed);
        // Long enough for a fresh TLS connection on a loaded machine; the
        // rows that fail at once keep the normal unit, so only they end attempts.
        const int unit = 1000;

        QVERIFY(m_web->provider().setFault(versionPath, fault));
        makeClient(ownVersion);
        // Must precede checkVersion(), so that the first attempt already runs with the test's
        // unit.
        if (timed)
            m_client->setTimeoutUnitMs(unit);
        QSignalSpy offers(m_client.get(), &LifeCycleClient::updateAvailable);
        LogCapture log;
        const int before = m_web->provider().requests(versionPath).size();
        m_client->checkVersion();
        // Without an answer the attempts last 1, 4, 9 and 16 seconds, 30 in all, which leaves half
        // of the limit in reserve.
        QTRY_COMPARE_WITH_TIMEOUT(
            linesStartingWith(log, "LifeCycleClient/OnCheckVersionFailed").size(), 4, 60000);
        QVERIFY(m_web->transport().settle());

        QCOMPARE(m_web->provider().requests(versionPath).size() - before, 4);
        QCOMPARE(offers.size(), 0);
        if (!timed)
            return;
        // From each request's line, logged before its time-out starts, to
        // its failure's, logged after the time-out ends (the next request is
        // made after that). The upper margin lies halfway to the next
        // attempt's time-out.
        const QList<qint64> asked = log.times("LifeCycleClient/doCheckVersion");
        const QList<qint64> failed = log.times("LifeCycleClient/OnCheckVersionFailed");
        QCOMPARE(asked.size(), 4);
        for (int attempt = 1; attempt <= 4; ++attempt) {
            const qint64 waited = failed[attempt - 1] - asked[attempt - 1];
            const int timeout = attempt * attempt * unit;
            // Attempt 2 may take from about 4000 ms to below 4000 + 5 * 1000 / 2 = 6500 ms,
            // halfway to the 9000 of attempt 3. The lower bound allows for a coarse timer that
            // fires slightly early.
            QVERIFY2(waited >= kelvoran::test::earliestCoarseTimeout(timeout)
                    && waited < timeout + (2 * attempt + 1) * unit / 2,
                qPrintable(QString("attempt %1 ended after %2 ms").arg(attempt).arg(waited)));
        }
    }

    // A check started while one runs replaces it, and abort() ends whatever
    // runs: two checks answered late give one offer, or none after abort().
    void newCheckReplacesRunningOne_data()
    {
        QTest::addColumn<bool>("abort");
        QTest::addColumn<int>("offers");

        QTest::newRow("two checks") << false << 1;
        QTest::newRow("two checks, then abort") << true << 0;
    }

    void newCheckReplacesRunningOne()
    {
        QFETCH(bool, abort);
        QFETCH(int, offers);

        ProviderFault fault;
        // Holds the first answer back long enough for the second check to start while the first is
        // still open.
        fault.delayMs = 1500;
        QVERIFY(m_web->provider().setFault(versionPath, fault));
        makeClient(ownVersion);
        QSignalSpy spy(m_client.get(), &LifeCycleClient::updateAvailable);
        LogCapture log;
        const int before = m_web->provider().requests(versionPath).size();
        m_client->checkVersion();
        // The first request has to reach the provider before the second check starts, otherwise
        // there would be no running request to replace.
        QTRY_COMPARE(m_web->provider().requests(versionPath).size(), before + 1);
        m_client->checkVersion();
        if (abort)
            m_client->abort();
        // Each answer comes 1.5 s after its request.
        if (offers > 0)
            QVERIFY(spy.wait(kelvoran::test::scaled(30000)));
        // Longer than both delays together, so a late answer to a replaced or aborted check would
        // still be caught as an extra offer.
        QVERIFY(!spy.wait(kelvoran::test::scaled(4000)));
        QCOMPARE(spy.size(), offers);
        // Being replaced or aborted is not logged as a failure, so it cannot set off a retry
        // unnoticed.
        QCOMPARE(linesStartingWith(log, "LifeCycleClient/OnCheckVersionFailed").size(), 0);
    }

private:
    void makeClient(const QString &own, const QString &credentials = QString(),
        const QString &buildDirectory = QString())
    {
        // Destroys the old client before the new one is built; the assignment alone would let both
        // exist for a moment.
        m_client.reset();
        // The key comes from the provider's settings because the service answers only a matching
        // checksum. A null build directory selects the empty one, so "no build.conf" is the
        // default.
        m_client = std::make_unique<LifeCycleClient>(m_web->manager(), "KelvoranDesktop",
            SemanticVersion::fromString(own), ProviderLab::url("/lifecycle/"),
            m_web->provider().settings().checksumKey, credentials, nullptr,
            buildDirectory.isNull() ? m_emptyDirectory.path() : buildDirectory);
    }

    std::unique_ptr<LifeCycleClient> m_client;
    QTemporaryDir m_emptyDirectory;
};

// The class is declared in a .cpp file, so its moc output has to be included here, after the
// class.
KELVORAN_ROOT_TEST_MAIN(TestLifeCycleClient)
#include "tst_lifecycleclient.moc"
