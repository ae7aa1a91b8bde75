/*
 * Tests the two state messages a frontend receives, connected and disconnected, together with the
 * enumeration texts and date texts they are written with. busyState() supplies a connected state
 * with its fields filled, which the tests write to JSON, alter or strip, and read back. Three
 * outcomes are kept apart: a missing key is malformed, an unknown enumeration text raises
 * UnexpectedSwitchValueException, and other unreadable values fall back to defaults. Further tests
 * cover how a connected state is derived from an earlier one, what reset() leaves alone, and when
 * a detected public address is reported.
 */
#include "MessageChecks.h"
#include "TestMain.h"
#include "messaging/ConnectedState.h"
#include "messaging/DisconnectedState.h"
#include "messaging/FrontendMessageFactory.h"
#include "messaging/IsoDateTime.h"
#include "model/UnexpectedSwitchValueException.h"
#include "serverlist/NullConnectionParameters.h"

#include <QJsonArray>

using namespace kelvoran::test;

namespace {

FrontendMessageFactory factory;

// Shared by the states below, as their parameters are not under test here. They are written as an
// empty "parameters" object.
const QSharedPointer<ConnectionParameters> none = makeNullConnectionParameters();

// Whole seconds in UTC, because the text form has no smaller unit. With milliseconds the value
// read back would differ from the one sent.
const QDateTime startedAt(QDate(2024, 5, 1), QTime(13, 20, 5), Qt::UTC);
const QDateTime connectedAt(QDate(2024, 5, 1), QTime(13, 21, 0), Qt::UTC);

// A state with every field set away from its default.
ConnectedState busyState()
{
    // Each step builds a new state from the previous one, and the last such step decides
    // lastChange(). The DTLS step comes last, so the result says DTLS_CIPHER; the two setters
    // after it don't alter that. Tests below rely on this order.
    ConnectedState state(none, true);
    state = ConnectedState(state, "CONNECTED", "SUCCESS", "192.0.2.2", "203.0.113.5", "dal.vpn");
    state = ConnectedState(state, true, "TLSv1.3", "TLS_AES_256_GCM_SHA384");
    state = ConnectedState(state, "DTLS1.2", "ECDHE-RSA-AES256-GCM-SHA384");
    state.setConnectionTimes(3, startedAt, 61000, connectedAt);
    state.setDetectedPublicIp(ConnectedState::DETECTED, QHostAddress("203.0.113.5"), 2);
    return state;
}

// A list with exactly one site, whose id is "USA-Dallas".
ServerSiteDetailsLists fixtureSites()
{
    return ServerSiteDetailsLists(
        { ServerSiteDetails::fromJson(fixtureObject("server-site-details-catalogue.json")) });
}

void verifyUnexpectedValue(const std::function<void()> &run)
{
    // A different exception from the one for malformed messages, hence a helper of its own. On
    // failure the macro returns from this helper only, so the calling test runs on, though Qt Test
    // still marks it as failed.
    QVERIFY_EXCEPTION_THROWN(run(), UnexpectedSwitchValueException);
}

} // namespace

class TestConnectionState : public QObject {
    Q_OBJECT

private slots:
    void freshConnectedState();
    void derivedStatesKeepTheIdAndSayWhatChanged();
    void resetKeepsTheCountersAndDtls();
    void connectedStateRoundTrips();
    void connectedStateRequiresItsKeys_data();
    void connectedStateRequiresItsKeys();
    void tlsAndDtlsTextsMayStandForEachOther_data();
    void tlsAndDtlsTextsMayStandForEachOther();
    void enumerationTexts_data();
    void enumerationTexts();
    void unreadableValuesGiveDefaults();
    void publicIpAnswers_data();
    void publicIpAnswers();
    void dateTimes_data();
    void dateTimes();

    void disconnectedStateRoundTrips();
    void disconnectedStateRequiresItsKeys_data();
    void disconnectedStateRequiresItsKeys();
    void disconnectedListsOfTheWrongTypeReadEmpty();
};

void TestConnectionState::freshConnectedState()
{
    // Comparing the whole object pins each default and also catches a key added by mistake.
    // Addresses and state start as "n/a", while cause, cipher texts and dates start empty.
    const ConnectedState state(none, false);
    QJsonObject expected = jsonObject(R"({"parameters": {},
        "network-globally-protected": false, "state": "n/a", "cause": "", "local-ip": "n/a",
        "remote-ip": "n/a", "is-pfs": false, "tls-version": "", "cipher-info": "",
        "dtls-version": "", "dtls-cipher-info": "", "dns-name": "", "connection-count": 0,
        "started-at": "", "connection-time": "0", "connected-at": "",
        "detected-public-ip-address": "",
        "public-ip-detection-state": "PUBLIC_IP_DETECTION_STATE_NOT_APPLICABLE",
        "detection-cycle": 0, "last-change": "LASTCHANGE_NO_CHANGE"})");
    // The constructor picks the id, so the literal can't contain it and it is filled in from the
    // state, as text.
    expected.insert("id", QString::number(state.id()));
    QCOMPARE(state.toJson(), expected);

    // A connected state counts as active from the start, even while its state text is still "n/a".
    QVERIFY(state.isVpnActive());
    QVERIFY(!state.rememberCredentials());
    QVERIFY(!state.isNetworkGloballyProtected());
    QVERIFY(ConnectedState(none, true).isNetworkGloballyProtected());
}

void TestConnectionState::derivedStatesKeepTheIdAndSayWhatChanged()
{
    const ConnectedState fresh(none, true);
    // This overload copies an earlier state and replaces the reported texts. The id stays, so the
    // receiver can tell that it is the same connection and not a new one.
    const ConnectedState reported(fresh, "CONNECTED", "why", "192.0.2.2", "203.0.113.5", "dns");
    QCOMPARE(reported.id(), fresh.id());
    QCOMPARE(reported.parameters(), fresh.parameters());
    QVERIFY(reported.isStateChanged());
    QCOMPARE(reported.state(), QStringLiteral("CONNECTED"));
    QCOMPARE(reported.cause(), QStringLiteral("why"));
    QCOMPARE(reported.localIp(), QStringLiteral("192.0.2.2"));
    QCOMPARE(reported.remoteIp(), QStringLiteral("203.0.113.5"));
    QCOMPARE(reported.dnsName(), QStringLiteral("dns"));
    QVERIFY(reported.isNetworkGloballyProtected());

    const ConnectedState tls(reported, true, "TLSv1.3", "AES");
    // Only the latest change is flagged. The step before set the state flag, and deriving once
    // more replaces it instead of adding to it.
    QVERIFY(tls.isTlsCipherChange() && !tls.isStateChanged() && !tls.isDtlsCipherChange());
    QCOMPARE(tls.id(), fresh.id());
    QVERIFY(tls.isPfs());
    QCOMPARE(tls.tlsVersion(), QStringLiteral("TLSv1.3"));
    QCOMPARE(tls.cipherInfo(), QStringLiteral("AES"));
    // Fields the step didn't name are carried over from the earlier state.
    QCOMPARE(tls.state(), QStringLiteral("CONNECTED"));

    const ConnectedState dtls(tls, "DTLS1.2", "CHACHA");
    QVERIFY(dtls.isDtlsCipherChange() && !dtls.isTlsCipherChange());
    QCOMPARE(dtls.dtlsVersion(), QStringLiteral("DTLS1.2"));
    QCOMPARE(dtls.dtlsCipherInfo(), QStringLiteral("CHACHA"));
    // The TLS and DTLS texts are stored separately, so a DTLS report leaves the TLS version as it
    // was.
    QCOMPARE(dtls.tlsVersion(), QStringLiteral("TLSv1.3"));
    QCOMPARE(dtls.id(), fresh.id());
}

void TestConnectionState::resetKeepsTheCountersAndDtls()
{
    ConnectedState state = busyState();
    const quint64 id = state.id();
    // Works in place, unlike the deriving constructors. The checks below come in two groups: first
    // what goes back to its default, then what is kept.
    state.reset();

    QCOMPARE(state.id(), id);
    QCOMPARE(state.state(), QStringLiteral("n/a"));
    QCOMPARE(state.localIp(), QStringLiteral("n/a"));
    QCOMPARE(state.remoteIp(), QStringLiteral("n/a"));
    QCOMPARE(state.cause(), QString());
    QCOMPARE(state.tlsVersion(), QString());
    QCOMPARE(state.cipherInfo(), QString());
    QCOMPARE(state.dnsName(), QString());
    QVERIFY(!state.isPfs());
    // The moment of connecting is cleared, while startedAt() further down survives.
    QVERIFY(!state.connectedAt().isValid());
    QVERIFY(state.detectedPublicIp().isNull());
    QCOMPARE(state.publicIpDetectionState(), ConnectedState::NOT_APPLICABLE);
    QCOMPARE(state.detectionCycle(), 0);
    QCOMPARE(state.lastChange(), ConnectedState::NO_CHANGE);

    // A maintainer may expect the DTLS texts to go with the TLS ones. They stay, as do the count,
    // the start, the connection time and the protection flag.
    QCOMPARE(state.dtlsVersion(), QStringLiteral("DTLS1.2"));
    QCOMPARE(state.dtlsCipherInfo(), QStringLiteral("ECDHE-RSA-AES256-GCM-SHA384"));
    QCOMPARE(state.connectionCount(), 3);
    QCOMPARE(state.startedAt(), startedAt);
    QCOMPARE(state.connectionTime(), qint64(61000));
    QVERIFY(state.isNetworkGloballyProtected());
}

void TestConnectionState::connectedStateRoundTrips()
{
    ConnectedState sent = busyState();
    // 9223372036854775807 is 2^63 - 1, the largest qint64. As a double it would round to 2^63,
    // which no longer fits, so the trip works only because the time is written as text.
    sent.setConnectionTimes(3, startedAt, Q_INT64_C(9223372036854775807), connectedAt);
    const QJsonObject json = sent.toJson();
    QCOMPARE(json.value("started-at"), QJsonValue("2024-05-01T13:20:05Z"));
    QCOMPARE(json.value("connection-time"), QJsonValue("9223372036854775807"));
    QCOMPARE(json.value("detected-public-ip-address"), QJsonValue("203.0.113.5"));
    // Comes from the last deriving step in busyState(); setting the times again has not changed
    // it.
    QCOMPARE(json.value("last-change"), QJsonValue("LASTCHANGE_DTLS_CIPHER"));

    const ConnectedState received = ConnectedState::fromJson(factory, json);
    // Equal JSON shows that nothing was lost between reader and writer. The getters after it show
    // that the values also landed in the right fields.
    QCOMPARE(received.toJson(), json);
    QCOMPARE(received.id(), sent.id());
    QCOMPARE(received.startedAt(), startedAt);
    QCOMPARE(received.connectedAt(), connectedAt);
    QCOMPARE(received.connectionTime(), Q_INT64_C(9223372036854775807));
    QCOMPARE(received.detectedPublicIp(), QHostAddress("203.0.113.5"));
    QCOMPARE(received.publicIpDetectionState(), ConnectedState::DETECTED);
    QCOMPARE(received.detectionCycle(), 2);
    QCOMPARE(received.lastChange(), ConnectedState::DTLS_CIPHER);
    QVERIFY(received.isDtlsCipherChange());
}

void TestConnectionState::connectedStateRequiresItsKeys_data()
{
    QTest::addColumn<QJsonObject>("complete");
    QTest::addColumn<QString>("key");

    QJsonObject complete = busyState().toJson();
    // Of the TLS and DTLS pairs one member suffices; those rows are below.
    for (const char *key : { "tls-version", "dtls-version", "cipher-info", "dtls-cipher-info" })
        complete.remove(key);
    // One key of each pair goes back in. It is now the only one that can satisfy its pair, so
    // taking it away must be refused like any other missing key. With both present, removing one
    // would be accepted.
    complete.insert("tls-version", "TLSv1.3");
    complete.insert("cipher-info", "AES");
    addMissingKeyRows("connection-state", complete);
}

void TestConnectionState::connectedStateRequiresItsKeys()
{
    QFETCH(QJsonObject, complete);
    QFETCH(QString, key);

    // Shows that the payload is accepted as it stands, so the refusal that follows is due to the
    // removed key.
    ConnectedState::fromJson(factory, complete);
    verifyMalformed([&] { ConnectedState::fromJson(factory, without(complete, key)); });
}

void TestConnectionState::tlsAndDtlsTextsMayStandForEachOther_data()
{
    QTest::addColumn<QStringList>("absent");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("all four") << QStringList() << true;
    QTest::newRow("DTLS only") << QStringList { "tls-version", "cipher-info" } << true;
    QTest::newRow("TLS only") << QStringList { "dtls-version", "dtls-cipher-info" } << true;
    // Version and cipher are judged separately: the version may come from DTLS while the cipher
    // comes from TLS.
    QTest::newRow("crossed") << QStringList { "tls-version", "dtls-cipher-info" } << true;
    // Both version keys are gone, and the ciphers that remain can't make up for that. The next row
    // is the reverse case.
    QTest::newRow("no version") << QStringList { "tls-version", "dtls-version" } << false;
    QTest::newRow("no cipher") << QStringList { "cipher-info", "dtls-cipher-info" } << false;
}

void TestConnectionState::tlsAndDtlsTextsMayStandForEachOther()
{
    QFETCH(QStringList, absent);
    QFETCH(bool, accepted);

    QJsonObject json = busyState().toJson();
    for (const QString &key : absent)
        json.remove(key);
    if (!accepted) {
        verifyMalformed([&] { ConnectedState::fromJson(factory, json); });
        return;
    }
    const ConnectedState read = ConnectedState::fromJson(factory, json);
    // A missing key reads as empty and is not filled from its partner. In the "crossed" row
    // tlsVersion() and dtlsCipherInfo() are empty, while cipherInfo() and dtlsVersion() keep their
    // texts. This works as a check because busyState() fills all four.
    QCOMPARE(read.tlsVersion().isEmpty(), absent.contains("tls-version"));
    QCOMPARE(read.cipherInfo().isEmpty(), absent.contains("cipher-info"));
    QCOMPARE(read.dtlsVersion().isEmpty(), absent.contains("dtls-version"));
    QCOMPARE(read.dtlsCipherInfo().isEmpty(), absent.contains("dtls-cipher-info"));
}

void TestConnectionState::enumerationTexts_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("detectionText");
    QTest::addColumn<QString>("lastChangeText");

    // One number serves two unrelated enumerations, both of which run from 0 to 3. The rows thus
    // pin the numeric values as well as the texts.
    QTest::newRow("0") << 0 << "PUBLIC_IP_DETECTION_STATE_NOT_APPLICABLE"
                       << "LASTCHANGE_NO_CHANGE";
    QTest::newRow("1") << 1 << "PUBLIC_IP_DETECTION_STATE_DETECTING"
                       << "LASTCHANGE_STATE_UPDATE";
    QTest::newRow("2") << 2 << "PUBLIC_IP_DETECTION_STATE_DETECTED"
                       << "LASTCHANGE_TLS_CIPHER";
    QTest::newRow("3") << 3 << "PUBLIC_IP_DETECTION_STATE_FAILED"
                       << "LASTCHANGE_DTLS_CIPHER";
}

void TestConnectionState::enumerationTexts()
{
    QFETCH(int, value);
    QFETCH(QString, detectionText);
    QFETCH(QString, lastChangeText);

    const auto detection = ConnectedState::PublicIpDetectionState(value);
    const auto lastChange = ConnectedState::LastChange(value);
    QCOMPARE(publicIpDetectionStateToString(detection), detectionText);
    QCOMPARE(publicIpDetectionStateFromString(detectionText), detection);
    QCOMPARE(lastChangeToString(lastChange), lastChangeText);
    QCOMPARE(lastChangeFromString(lastChangeText), lastChange);

    // Only the exact text: the receiver closes the connection on any other.
    verifyUnexpectedValue([&] { publicIpDetectionStateFromString(detectionText.toLower()); });
    verifyUnexpectedValue([&] { lastChangeFromString(lastChangeText.toLower()); });
    const QJsonObject json = busyState().toJson();
    // The same refusal has to pass through fromJson() as the same exception, not be turned into a
    // malformed message or a default.
    verifyUnexpectedValue([&] {
        ConnectedState::fromJson(factory, with(json, "last-change", lastChangeText.toLower()));
    });
    verifyUnexpectedValue([&] {
        // A single trailing blank already makes the text unknown, so nothing is trimmed.
        ConnectedState::fromJson(
            factory, with(json, "public-ip-detection-state", detectionText + ' '));
    });
}

void TestConnectionState::unreadableValuesGiveDefaults()
{
    // 4 is one past the last value and -1 one below the first. Writing such a value throws, so it
    // can't reach the receiver as a made-up text.
    verifyUnexpectedValue([] { lastChangeToString(ConnectedState::LastChange(4)); });
    verifyUnexpectedValue(
        [] { publicIpDetectionStateToString(ConnectedState::PublicIpDetectionState(-1)); });

    QJsonObject json = busyState().toJson();
    json.insert("connection-time", "a while");
    // The count must be a JSON number, so the text "3" gives 0. The connection time is the
    // opposite case: it must be a text, and one that holds a number.
    json.insert("connection-count", "3");
    json.insert("detection-cycle", QJsonValue::Null);
    // 999 is too large for a part of an IPv4 address, so the whole address reads as null.
    json.insert("detected-public-ip-address", "203.0.113.999");
    json.insert("started-at", "yesterday");
    // Dates are texts; a number is not taken as seconds since 1970 but gives an invalid date.
    json.insert("connected-at", 1714569600);
    json.insert("is-pfs", "true");
    json.insert("state", 5);
    const ConnectedState read = ConnectedState::fromJson(factory, json);
    QCOMPARE(read.connectionTime(), qint64(0));
    QCOMPARE(read.connectionCount(), 0);
    QCOMPARE(read.detectionCycle(), 0);
    QVERIFY(read.detectedPublicIp().isNull());
    QVERIFY(!read.startedAt().isValid());
    QVERIFY(!read.connectedAt().isValid());
    QVERIFY(!read.isPfs());
    // Empty, not "n/a": the placeholder belongs to a fresh state and is not restored by the
    // reader.
    QCOMPARE(read.state(), QString());
}

void TestConnectionState::publicIpAnswers_data()
{
    QTest::addColumn<int>("detection");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("remoteIp");
    QTest::addColumn<QString>("detected");
    QTest::addColumn<bool>("isRemote");

    // The numbers are those of enumerationTexts_data(): 1 detecting, 2 detected, 3 failed.
    QTest::newRow("detected, the server's") << 2 << "203.0.113.5"
                                            << "203.0.113.5"
                                            << "203.0.113.5" << true;
    QTest::newRow("detected, another") << 2 << "198.51.100.1"
                                       << "203.0.113.5"
                                       << "198.51.100.1" << false;
    // The stored address equals the server's, yet the answer is empty and no match, because an
    // address counts only once the state is detected. The failed row is the same.
    QTest::newRow("detecting") << 1 << "203.0.113.5"
                               << "203.0.113.5"
                               << "" << false;
    QTest::newRow("failed") << 3 << "203.0.113.5"
                            << "203.0.113.5"
                            << "" << false;
    // The address is known but there is nothing to compare it with, so it is reported without
    // being a match.
    QTest::newRow("server unknown") << 2 << "203.0.113.5"
                                    << "n/a"
                                    << "203.0.113.5" << false;
    // Two unknown addresses are not a match.
    QTest::newRow("both unknown") << 2 << ""
                                  << "n/a"
                                  << "" << false;
}

void TestConnectionState::publicIpAnswers()
{
    QFETCH(int, detection);
    QFETCH(QString, stored);
    QFETCH(QString, remoteIp);
    QFETCH(QString, detected);
    QFETCH(bool, isRemote);

    // Derived from a fresh state because that overload is the way to set the remote address. The
    // address is a plain text, so it can also be "n/a".
    ConnectedState state(
        ConnectedState(none, false), "CONNECTED", "", "192.0.2.2", remoteIp, "vpn");
    state.setDetectedPublicIp(
        ConnectedState::PublicIpDetectionState(detection), QHostAddress(stored), 1);
    // Two getters are in play: this one answers by detection state, while detectedPublicIp() below
    // is used to check the stored value. An empty expected text makes a null QHostAddress.
    QCOMPARE(state.detectedPublicIpAddress(), QHostAddress(detected));
    QCOMPARE(state.isPublicIpRemoteIp(), isRemote);
    // The raw address travels whatever the state.
    QCOMPARE(state.toJson().value("detected-public-ip-address").toString(),
        QHostAddress(stored).toString());

    // Clearing resets all three parts together, so no old cycle number or state is left beside a
    // null address.
    state.clearDetectedPublicIp();
    QVERIFY(state.detectedPublicIp().isNull());
    QCOMPARE(state.publicIpDetectionState(), ConnectedState::NOT_APPLICABLE);
    QCOMPARE(state.detectionCycle(), 0);
}

void TestConnectionState::dateTimes_data()
{
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<QString>("text");

    QTest::newRow("UTC") << startedAt << "2024-05-01T13:20:05Z";
    // 15:20:05 at two hours ahead of UTC is 13:20:05 UTC, so the text is the same as in the first
    // row.
    QTest::newRow("offset") << QDateTime(QDate(2024, 5, 1), QTime(15, 20, 5), Qt::OffsetFromUTC,
        2 * 3600) << "2024-05-01T13:20:05Z";
    // 999 milliseconds are cut off, not rounded; rounding would give 13:20:06.
    QTest::newRow("milliseconds dropped")
        << QDateTime(QDate(2024, 5, 1), QTime(13, 20, 5, 999), Qt::UTC) << "2024-05-01T13:20:05Z";
    QTest::newRow("invalid") << QDateTime() << "";
}

void TestConnectionState::dateTimes()
{
    QFETCH(QDateTime, dateTime);
    QFETCH(QString, text);

    QCOMPARE(dateTimeToIsoUtcString(dateTime), text);
    // The invalid date is written as an empty text, which must read back as invalid. The
    // comparisons below would not hold for it.
    if (text.isEmpty()) {
        QVERIFY(!dateTimeFromIsoString(text).isValid());
        return;
    }
    // Each valid row has the same text, so one expected value is enough, even for the row that
    // lost its milliseconds.
    QCOMPARE(dateTimeFromIsoString(text), startedAt);
    // The reader also takes an offset in place of "Z" and arrives at the same instant.
    QCOMPARE(dateTimeFromIsoString("2024-05-01T15:20:05+02:00"), startedAt);
    // There is no month 13; the result is invalid instead of running over into the next year.
    QVERIFY(!dateTimeFromIsoString("2024-13-01T00:00:00Z").isValid());
}

void TestConnectionState::disconnectedStateRoundTrips()
{
    const QList<StealthServerLocation> stealth { { "DEU", "Berlin" }, { "USA", "Dallas" } };
    const DisconnectedState sent(none, true, "alice", true, fixtureSites(), stealth);
    const QJsonObject json = sent.toJson();
    // QJsonObject::keys() returns the keys sorted, so the expected list has to be in alphabetical
    // order. A key added to the message must be added here too.
    QCOMPARE(json.keys(),
        QStringList(
            { "all-servers-details", "all-stealth-servers", "id", "network-globally-protected",
                "parameters", "password", "remember-credentials", "username" }));
    QCOMPARE(json.value("all-servers-details").toArray().size(), 1);
    QCOMPARE(json.value("all-stealth-servers").toArray().size(), 2);

    const DisconnectedState received = DisconnectedState::fromJson(factory, json);
    QCOMPARE(received.toJson(), json);
    QCOMPARE(received.id(), sent.id());
    QVERIFY(!received.isVpnActive());
    QVERIFY(received.isNetworkGloballyProtected());
    QVERIFY(received.rememberCredentials());
    QCOMPARE(received.username(), QStringLiteral("alice"));
    // The key is present although the constructor was given no password; it is written as an empty
    // text.
    QCOMPARE(json.value("password"), QJsonValue(""));
    QCOMPARE(received.allServersDetails().serverSites().first().serverSiteId(),
        QStringLiteral("USA-Dallas"));
    // The last entry sent is also the last one received, so the list keeps its order.
    QCOMPARE(received.allStealthServers().last().city(), QStringLiteral("Dallas"));

    // Both flags were true above. This state has them false, which a getter that always answers
    // true would fail.
    const DisconnectedState empty(none, false, "", false, {}, {});
    QVERIFY(!empty.rememberCredentials());
    QVERIFY(!empty.isNetworkGloballyProtected());
}

void TestConnectionState::disconnectedStateRequiresItsKeys_data()
{
    QTest::addColumn<QJsonObject>("complete");
    QTest::addColumn<QString>("key");

    // Both lists get an entry, so the payload under test resembles one in real use.
    addMissingKeyRows("disconnected-state",
        DisconnectedState(none, false, "u", true, fixtureSites(), { { "DEU", "Berlin" } })
            .toJson());
}

void TestConnectionState::disconnectedStateRequiresItsKeys()
{
    QFETCH(QJsonObject, complete);
    QFETCH(QString, key);

    // As with the connected state, the untouched payload has to be accepted before a missing key
    // can prove anything.
    DisconnectedState::fromJson(factory, complete);
    verifyMalformed([&] { DisconnectedState::fromJson(factory, without(complete, key)); });
}

void TestConnectionState::disconnectedListsOfTheWrongTypeReadEmpty()
{
    // Starts with one site and with credentials remembered, so the empty list and the false below
    // can only come from the wrong types.
    QJsonObject json = DisconnectedState(none, true, "u", true, fixtureSites(), {}).toJson();
    // A single site object where an array of them belongs. It is not taken as a list of one; the
    // list reads as empty and the message is still accepted.
    json.insert("all-servers-details", fixtureObject("server-site-details-catalogue.json"));
    json.insert("all-stealth-servers", "DEU-Berlin");
    json.insert("remember-credentials", "yes");
    const DisconnectedState read = DisconnectedState::fromJson(factory, json);
    QVERIFY(read.allServersDetails().isEmpty());
    QVERIFY(read.allStealthServers().isEmpty());
    QVERIFY(!read.rememberCredentials());
}

KELVORAN_TEST_MAIN(TestConnectionState)
#include "tst_connectionstate.moc"
