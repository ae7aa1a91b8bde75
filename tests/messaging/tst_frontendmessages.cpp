/*
 * Checks the JSON form of the frontend messages: their exact keys and values, the payloads that
 * are refused, the way connection parameters survive the trip, and the reading and formatting of
 * byte counts. The table-driven tests name a message by its type text, and decoderFor turns that
 * text into a function that decodes a payload and encodes it again, so one test body serves
 * several classes. Writers are compared with literal JSON as well as with their readers, so a
 * mistake made alike in both still shows. The tests share one factory and one server catalogue,
 * which initTestCase sets up before the first row is built.
 */
#include "MessageChecks.h"
#include "TestMain.h"
#include "messaging/BackendMessageFactory.h"
#include "messaging/FrontendDismissMessageId.h"
#include "messaging/FrontendMessageFactory.h"
#include "messaging/PasswordRequestMessage.h"
#include "messaging/VpnFrontendErrorMessage.h"
#include "messaging/VpnTerminationReport.h"
#include "serverlist/IpSecConnectionParameters.h"
#include "serverlist/NullConnectionParameters.h"
#include "serverlist/OpenVpnConnectionParameters.h"
#include "serverlist/ServerCatalogue.h"
#include "serverlist/ServerSiteLookup.h"

#include <functional>

using namespace kelvoran::test;

using Decode = std::function<QJsonObject(const QJsonObject &)>;
Q_DECLARE_METATYPE(Decode)
Q_DECLARE_METATYPE(QSharedPointer<ConnectionParameters>)

namespace {

// Kept at namespace scope so that the lambdas from decoderFor can use it without capturing
// anything and stay valid after that function returns.
FrontendMessageFactory factory;

// One null object shared by the rows; in JSON it is the empty object, as the expected
// "parameters": {} in jsonForms_data shows.
const QSharedPointer<ConnectionParameters> none = makeNullConnectionParameters();

// Returns a function that decodes a payload and encodes the result again, so that a caller can
// compare JSON with JSON without knowing the class. A type without a branch of its own falls
// through to the byte count at the end, so a misspelt name gives a byte count decoder instead of
// an error.
Decode decoderFor(const QString &type)
{
    if (type == "error-message") {
        return [](const QJsonObject &o) {
            return VpnFrontendErrorMessage::fromJson(factory, o).toJson();
        };
    }
    if (type == "vpn-terminated")
        return [](const QJsonObject &o) {
            return VpnTerminationReport::fromJson(factory, o).toJson();
        };
    if (type == "password-request") {
        return [](const QJsonObject &o) {
            return PasswordRequestMessage::fromJson(factory, o).toJson();
        };
    }
    if (type == "dismiss-frontend-message") {
        return [](const QJsonObject &o) {
            return writeFrontendDismissMessageId(readFrontendDismissMessageId(o));
        };
    }
    return
        [](const QJsonObject &o) { return factory.byteCountToJson(factory.byteCountFromJson(o)); };
}

} // namespace

class TestFrontendMessages : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void jsonForms_data();
    void jsonForms();
    void everyKeyIsRequired_data();
    void everyKeyIsRequired();
    void valuesOfTheWrongTypeReadAsEmpty();

    void parametersOfTheAttempt_data();
    void parametersOfTheAttempt();
    void openVpnParametersTravelWithTheMessage();
    void tunnelParametersTravelWithTheReport_data();
    void tunnelParametersTravelWithTheReport();

    void errorFactories();
    void terminationReportsDeriveNewOnes();
    void byteCountsAreUnsignedDecimalStrings_data();
    void byteCountsAreUnsignedDecimalStrings();
    void byteCountTexts_data();
    void byteCountTexts();

private:
    // A member rather than a local of initTestCase, so that it lives on through the data functions
    // and tests that need the USA-Dallas site.
    std::unique_ptr<ConfigDirectory> m_catalogue;
};

void TestFrontendMessages::initTestCase()
{
    // Qt Test runs this once, before the first data function, so rows may already look up server
    // sites while they are being built.
    m_catalogue = dallasCatalogue();
}

void TestFrontendMessages::jsonForms_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QJsonObject>("encoded");
    QTest::addColumn<QJsonObject>("expected");

    // The numeric id 5 must come out as the string "5", while the flag stays a JSON boolean.
    QTest::newRow("error") << "error-message"
                           << VpnFrontendErrorMessage(5, none, false, "Failed", "Details").toJson()
                           << jsonObject(R"({"parameters": {}, "id": "5", "is-vpn-fatal": false,
                                  "message": "Failed", "informative-text": "Details"})");
    QTest::newRow("fatal error") << "error-message"
                                 << VpnFrontendErrorMessage(6, none, true, "", "").toJson()
                                 << jsonObject(R"({"parameters": {}, "id": "6",
                                        "is-vpn-fatal": true, "message": "",
                                        "informative-text": ""})");
    QTest::newRow("terminated") << "vpn-terminated"
                                << VpnTerminationReport(7, none, true, false).toJson()
                                << jsonObject(R"({"parameters": {}, "id": "7",
                                       "failed-to-start": true, "password-request": false})");
    // The id is 2^64 - 1. A JSON number read as a double is exact only up to 2^53, so an id this
    // large comes back unchanged only because it travels as text. No password is given to this
    // constructor, yet its key must be written, as an empty string.
    QTest::newRow("password request")
        << "password-request"
        << PasswordRequestMessage(Q_UINT64_C(18446744073709551615), none, 2, "alice", true, 1)
               .toJson()
        << jsonObject(R"({"parameters": {}, "id": "18446744073709551615", "authretry": 2,
               "username": "alice", "password": "", "remembers-password": true,
               "request-type": 1})");
    QTest::newRow("dismiss") << "dismiss-frontend-message" << writeFrontendDismissMessageId(31)
                             << jsonObject(R"({"id": "31"})");
    // The two counts lie at opposite ends of the range, so swapped keys would show at once.
    QTest::newRow("byte count") << "byte-count"
                                << factory.byteCountToJson(
                                       ByteCount(Q_UINT64_C(18446744073709551615), 0))
                                << jsonObject(R"({"bytes-received": "18446744073709551615",
                                       "bytes-sent": "0"})");
}

void TestFrontendMessages::jsonForms()
{
    QFETCH(QString, type);
    QFETCH(QJsonObject, encoded);
    QFETCH(QJsonObject, expected);

    // The writer is checked against the literal first. The reader is then fed the literal, not the
    // writer's output, and must lose nothing on the way back to JSON.
    QCOMPARE(encoded, expected);
    QCOMPARE(decoderFor(type)(expected), expected);
}

void TestFrontendMessages::everyKeyIsRequired_data()
{
    QTest::addColumn<QJsonObject>("complete");
    QTest::addColumn<QString>("key");

    // The columns above have to exist before these calls, which fill them. Each message built here
    // is complete, and its type must be the first word of the row's tag, because
    // everyKeyIsRequired picks the decoder from there.
    addMissingKeyRows(
        "error-message", VpnFrontendErrorMessage::createError(none, "m", "i").toJson());
    addMissingKeyRows("vpn-terminated", VpnTerminationReport(none).toJson());
    addMissingKeyRows("password-request", PasswordRequestMessage(none, 0, "u", false, 0).toJson());
    addMissingKeyRows("dismiss-frontend-message", writeFrontendDismissMessageId(3));
    addMissingKeyRows("byte-count", ByteCount(1, 2).toJson());
}

void TestFrontendMessages::everyKeyIsRequired()
{
    QFETCH(QJsonObject, complete);
    QFETCH(QString, key);

    // There is no column for the type, so it is cut from the row's tag: everything before the
    // first space. The type names contain hyphens but no spaces, so a tag such as "byte-count
    // bytes-sent" gives "byte-count".
    const QString type = QString::fromLatin1(QTest::currentDataTag()).section(' ', 0, 0);
    const Decode decode = decoderFor(type);
    // The complete payload has to decode first. Otherwise the refusal below might have another
    // cause than the missing key.
    decode(complete);
    verifyMalformed([&] { decode(without(complete, key)); });
}

// A missing key is refused, but a key that is present with a value of the wrong type reads as 0,
// false or the empty string. The id is the exception: it must be a string, as the last check
// shows.
void TestFrontendMessages::valuesOfTheWrongTypeReadAsEmpty()
{
    const PasswordRequestMessage request = PasswordRequestMessage::fromJson(
        factory, jsonObject(R"({"parameters": {}, "id": "1", "authretry": "1", "username": 5,
            "password": [], "remembers-password": 1, "request-type": true})"));
    // The text "1" is not converted to 1, nor the number 1 to true further down. Each field falls
    // back to its empty value instead.
    QCOMPARE(request.authRetry(), 0);
    QCOMPARE(request.username(), QString());
    QCOMPARE(request.password(), QString());
    QCOMPARE(request.remembersPassword(), false);
    QCOMPARE(request.requestType(), 0);

    const VpnFrontendErrorMessage error = VpnFrontendErrorMessage::fromJson(factory,
        jsonObject(R"({"parameters": {}, "id": "1", "is-vpn-fatal": "true", "message": null,
            "informative-text": 3})"));
    // The text "true" is not the boolean true, so an error sent that way reads as not fatal.
    QVERIFY(!error.isVpnFatal());
    QCOMPARE(error.message(), QString());

    const VpnTerminationReport report = VpnTerminationReport::fromJson(
        factory, jsonObject(R"({"parameters": {}, "id": "1", "failed-to-start": "yes",
            "password-request": 1})"));
    QVERIFY(!report.isFailedToStart());
    QVERIFY(!report.isPasswordRequest());

    // The dismiss payload carries nothing but the id, and ignores more.
    QCOMPARE(
        readFrontendDismissMessageId(jsonObject(R"({"id": "12", "parameters": 1})")), quint64(12));
    // The same id that was accepted as the text "12" just above is refused as a number.
    verifyMalformed([] { readFrontendDismissMessageId(jsonObject(R"({"id": 12})")); });
}

void TestFrontendMessages::parametersOfTheAttempt_data()
{
    QTest::addColumn<QJsonValue>("parameters");
    QTest::addColumn<bool>("accepted");

    // The first three rows read as the null object: a value that is not an object counts as an
    // empty one. An object with content is different, since it claims to describe an attempt and
    // is refused unless the factory can build one from it.
    QTest::newRow("empty object") << QJsonValue(QJsonObject()) << true;
    QTest::newRow("text") << QJsonValue("x") << true;
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << true;
    QTest::newRow("IpSec") << QJsonValue(QJsonObject { { "tunneltype", "IpSec" } }) << false;
    QTest::newRow("no kind") << QJsonValue(QJsonObject { { "serversite", "USA-Dallas" } }) << false;
    // The kind is known here, but the other keys that describe the attempt are absent, so naming
    // the kind is not enough.
    QTest::newRow("OpenVPN without its keys")
        << QJsonValue(QJsonObject { { "tunneltype", "OpenVPN" } }) << false;
}

void TestFrontendMessages::parametersOfTheAttempt()
{
    QFETCH(QJsonValue, parameters);
    QFETCH(bool, accepted);

    // Starts from a valid report and replaces nothing but the parameters, so a refusal can come
    // only from them.
    const QJsonObject payload
        = with(VpnTerminationReport(none).toJson(), QStringLiteral("parameters"), parameters);
    if (accepted) {
        const VpnTerminationReport report = VpnTerminationReport::fromJson(factory, payload);
        // The report must hold a null object, not a null pointer, so that callers can use
        // parameters() without a check.
        QVERIFY(report.parameters().dynamicCast<NullConnectionParameters>());
    } else {
        verifyMalformed([&] { VpnTerminationReport::fromJson(factory, payload); });
    }
}

void TestFrontendMessages::openVpnParametersTravelWithTheMessage()
{
    const QSharedPointer<ConnectionParameters> attempt
        = factory.connectionParametersFromJson(openVpnParametersJson());
    QVERIFY(attempt.dynamicCast<OpenVpnConnectionParameters>());

    const PasswordRequestMessage sent(attempt, 1, "u", false, 1);
    // The parameters are nested in the message unchanged, in the same form the factory read them
    // from.
    QCOMPARE(sent.toJson().value("parameters").toObject(), openVpnParametersJson());
    const PasswordRequestMessage received
        = PasswordRequestMessage::fromJson(factory, sent.toJson());
    // Decoding keeps the id from the payload instead of taking a new one, which is how both ends
    // can speak of the same message.
    QCOMPARE(received.id(), sent.id());
    QVERIFY(received.parameters().dynamicCast<OpenVpnConnectionParameters>());
    QCOMPARE(received.parameters()->serverSite().serverSiteId(), QStringLiteral("USA-Dallas"));
    // Comparing the whole JSON also covers the fields not checked one by one, such as the retry
    // number and the request type.
    QCOMPARE(received.toJson(), sent.toJson());

    // Null parameters given to a message become the null object.
    QVERIFY(VpnTerminationReport(QSharedPointer<ConnectionParameters>())
                .parameters()
                .dynamicCast<NullConnectionParameters>());
}

void TestFrontendMessages::tunnelParametersTravelWithTheReport_data()
{
    QTest::addColumn<QSharedPointer<ConnectionParameters>>("attempt");
    QTest::addColumn<QJsonObject>("received"); // empty: the null object

    // The attempts are read by the backend factory, but the report is later decoded by the
    // frontend factory, so the two have to agree on the OpenConnect and WireGuard forms.
    BackendMessageFactory backendFactory;
    for (const QJsonObject &json : { openConnectParametersJson(), wireGuardParametersJson() }) {
        QTest::newRow(qPrintable(json.value("tunneltype").toString()))
            << backendFactory.connectionParametersFromJson(json) << json;
    }
    const KelvoranServerSite dallas = findServerSite(loadServerSites(), "USA-Dallas");
    // Should the lookup yield a site without an id, QVERIFY leaves the data function here, before
    // a row is built on it.
    QVERIFY(!dallas.serverSiteId().isEmpty());
    // IpSec parameters do not survive the trip. The report still decodes, but its receiver gets
    // the null object, whose JSON is empty.
    QTest::newRow("IpSec") << QSharedPointer<ConnectionParameters>(
        QSharedPointer<IpSecConnectionParameters>::create(dallas, true))
                           << QJsonObject();
}

void TestFrontendMessages::tunnelParametersTravelWithTheReport()
{
    QFETCH(QSharedPointer<ConnectionParameters>, attempt);
    QFETCH(QJsonObject, received);

    // The report is derived with withFailedToStart before it is encoded, so the parameters have to
    // survive both the derivation and the JSON.
    const VpnTerminationReport report = VpnTerminationReport::fromJson(
        factory, VpnTerminationReport(attempt).withFailedToStart().toJson());
    QCOMPARE(report.parameters()->toJson(), received);
    // The cast gives null for a real set of parameters, so it must be null exactly when the row
    // expects content. For IpSec the row expects nothing, and the cast has to succeed.
    QCOMPARE(
        report.parameters().dynamicCast<NullConnectionParameters>().isNull(), !received.isEmpty());
}

void TestFrontendMessages::errorFactories()
{
    const QSharedPointer<ConnectionParameters> attempt
        = factory.connectionParametersFromJson(openVpnParametersJson());

    // The caller passes only the message; the informative text is filled in from the attempt's own
    // description.
    const VpnFrontendErrorMessage fatal
        = VpnFrontendErrorMessage::createFatalError(attempt, "Tunnel failed");
    QVERIFY(fatal.isVpnFatal());
    QCOMPARE(fatal.message(), QStringLiteral("Tunnel failed"));
    // Without this check, two empty strings would let the next comparison pass.
    QVERIFY(!attempt->toString().isEmpty());
    QCOMPARE(fatal.informativeText(), attempt->toString());
    QCOMPARE(fatal.parameters(), attempt);
    QCOMPARE(fatal.toJson().value("is-vpn-fatal"), QJsonValue(true));

    const VpnFrontendErrorMessage plain
        = VpnFrontendErrorMessage::createError(attempt, "Warning", "Detail");
    QVERIFY(!plain.isVpnFatal());
    QCOMPARE(plain.informativeText(), QStringLiteral("Detail"));
    QCOMPARE(plain.toJson().value("is-vpn-fatal"), QJsonValue(false));
    // Both factories draw from the same counter and take one id each. This holds only as long as
    // no other frontend message is made between the two calls, so keep new ones out of the gap.
    QCOMPARE(plain.id(), fatal.id() + 1);
}

void TestFrontendMessages::terminationReportsDeriveNewOnes()
{
    const QSharedPointer<ConnectionParameters> attempt
        = factory.connectionParametersFromJson(openVpnParametersJson());
    const VpnTerminationReport report(7, attempt, false, false);

    const VpnTerminationReport failed = report.withFailedToStart();
    // The id 7 was given by hand; a derived report is a new message and takes its id from the
    // counter.
    QVERIFY(failed.id() != 7);
    QCOMPARE(failed.parameters(), attempt);
    QVERIFY(failed.isFailedToStart());
    QVERIFY(!failed.isPasswordRequest());

    // Each keeps the flag the other set.
    const VpnTerminationReport both = failed.withPasswordRequest();
    QVERIFY(both.id() != failed.id());
    QVERIFY(both.isFailedToStart());
    QVERIFY(both.isPasswordRequest());
    // The opposite order of the two calls, so that neither one resets the other's flag.
    QVERIFY(report.withPasswordRequest().withFailedToStart().isPasswordRequest());

    // Deriving leaves the source as it was: its flag is still unset and its id still 7.
    QVERIFY(!report.isFailedToStart());
    QCOMPARE(report.id(), quint64(7));
}

void TestFrontendMessages::byteCountsAreUnsignedDecimalStrings_data()
{
    QTest::addColumn<QJsonValue>("count");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("zero") << QJsonValue("0") << true;
    QTest::newRow("largest") << QJsonValue("18446744073709551615") << true;
    // One more than the largest quint64. It must be refused, not wrapped round to 0.
    QTest::newRow("overflow") << QJsonValue("18446744073709551616") << false;
    // Even a small whole number is refused when it is a JSON number and not a string.
    QTest::newRow("number") << QJsonValue(1024) << false;
    QTest::newRow("negative") << QJsonValue("-1") << false;
    QTest::newRow("fraction") << QJsonValue("1.5") << false;
    QTest::newRow("empty") << QJsonValue("") << false;
}

void TestFrontendMessages::byteCountsAreUnsignedDecimalStrings()
{
    QFETCH(QJsonValue, count);
    QFETCH(bool, accepted);

    // Each key is tried in turn while the other keeps its valid value, so both are held to the
    // same rule.
    for (const QString key : { "bytes-received", "bytes-sent" }) {
        const QJsonObject payload = with(ByteCount(10, 20).toJson(), key, count);
        if (accepted) {
            const ByteCount read = factory.byteCountFromJson(payload);
            // Reads back the count whose key was replaced. With "bytes-sent" set to "0",
            // bytesSent() must be 0 while the received count is still 10, so a reader that mixed
            // up the keys would fail here.
            QCOMPARE(
                QString::number(key == "bytes-received" ? read.bytesReceived() : read.bytesSent()),
                count.toString());
        } else {
            verifyMalformed([&] { factory.byteCountFromJson(payload); });
        }
    }
}

void TestFrontendMessages::byteCountTexts_data()
{
    QTest::addColumn<quint64>("count");
    QTest::addColumn<QString>("text");

    QTest::newRow("nothing") << quint64(0) << "0 B";
    // Below 1024 the count is exact and is shown without decimals.
    QTest::newRow("largest plain count") << quint64(1023) << "1023 B";
    QTest::newRow("one KiB") << quint64(1024) << "1.000 KiB";
    QTest::newRow("fraction") << quint64(1536) << "1.500 KiB";
    // 1048575 / 1024 is 1023.99902, which still belongs to KiB; one byte more moves to the next
    // unit.
    QTest::newRow("just below a MiB") << quint64(1048575) << "1023.999 KiB";
    QTest::newRow("one MiB") << quint64(1048576) << "1.000 MiB";
    QTest::newRow("one GiB") << Q_UINT64_C(1073741824) << "1.000 GiB";
    QTest::newRow("one TiB") << Q_UINT64_C(1099511627776) << "1.000 TiB";
    QTest::newRow("one PiB") << Q_UINT64_C(1125899906842624) << "1.000 PiB";
    // 2^64 - 1 is a hair under 16 times 2^60. Rounded to three decimals it becomes 16.000, where
    // cutting off the digits would give 15.999.
    QTest::newRow("largest count") << Q_UINT64_C(18446744073709551615) << "16.000 EiB";
}

void TestFrontendMessages::byteCountTexts()
{
    QFETCH(quint64, count);
    QFETCH(QString, text);

    QCOMPARE(formatByteCount(count), text);
    // The other count is fixed at 7, so a text taken from the wrong side would read "7 B".
    QCOMPARE(ByteCount(count, 7).receivedAsText(), text);
    QCOMPARE(ByteCount(7, count).sentAsText(), text);
}

KELVORAN_TEST_MAIN(TestFrontendMessages)
#include "tst_frontendmessages.moc"
