/*
 * Pins the JSON form of the messages a frontend sends to the backend, and what the readers accept.
 * The tables build payloads with the real writers, and the tests compare them with literal JSON,
 * decode them again, or damage one key and expect a refusal. decoderFor() maps a message type name
 * to a function that reads and rewrites a payload, so one test body serves several types.
 * initTestCase() has to run first, because preferences and parameters name a server site that must
 * be found again while decoding.
 */
#include "MessageChecks.h"
#include "TestMain.h"
#include "messaging/BackendDismissMessageId.h"
#include "messaging/BackendMessageFactory.h"
#include "messaging/PasswordReplyMessage.h"
#include "messaging/StartVpnMessage.h"
#include "messaging/VpnBackendErrorMessage.h"
#include "model/IpSecConnectionPreferences.h"
#include "model/NullConnectionPreferences.h"
#include "model/ServerSiteDetails.h"
#include "model/ServerSiteDetailsLists.h"
#include "model/TunnelType.h"
#include "serverlist/NullConnectionParameters.h"
#include "serverlist/OpenVpnConnectionParameters.h"

#include <functional>

using namespace kelvoran::test;

using Decode = std::function<QJsonObject(const QJsonObject &)>;
Q_DECLARE_METATYPE(Decode)

namespace {

// Has static storage, so the lambdas in decoderFor() can use it without capturing it and stay
// valid after that function returns.
BackendMessageFactory factory;

// Reads the fixture anew on each call. The site it describes has the id "USA-Dallas", which the
// tests below look for after decoding.
ServerSiteDetails dallas()
{
    return ServerSiteDetails::fromJson(fixtureObject("server-site-details-catalogue.json"));
}

// Decodes a payload and writes it again, so a table can compare both ways.
Decode decoderFor(const QString &type)
{
    // The names are also the first word of the row tags in everyKeyIsRequired_data(), so a name
    // changed here must change there too.
    if (type == "password-reply-message")
        return [](const QJsonObject &o) { return PasswordReplyMessage::fromJson(o).toJson(); };
    if (type == "backend-error-message")
        return [](const QJsonObject &o) { return VpnBackendErrorMessage::fromJson(o).toJson(); };
    if (type == "start-vpn-message")
        return [](const QJsonObject &o) { return StartVpnMessage::fromJson(factory, o).toJson(); };
    if (type == "dismiss-frontend-message") {
        // A dismissal has no message class of its own. Its payload is read to a bare quint64 and
        // written from one.
        return [](const QJsonObject &o) {
            return writeBackendDismissMessageId(readBackendDismissMessageId(o));
        };
    }
    // Any name not matched above lands here and is treated as a name server entry. A new message
    // type therefore needs its own branch before this one.
    return [](const QJsonObject &o) {
        return factory.dnsListEntryToJson(factory.dnsListEntryFromJson(o));
    };
}

} // namespace

class TestBackendMessages : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void jsonForms_data();
    void jsonForms();
    void everyKeyIsRequired_data();
    void everyKeyIsRequired();
    void idsAreUnsignedDecimalStrings_data();
    void idsAreUnsignedDecimalStrings();
    void valuesOfTheWrongTypeReadAsEmpty();

    void startRequestCarriesThePreferences();
    void routingCheckSkipIsOptional_data();
    void routingCheckSkipIsOptional();
    void preferencesKinds_data();
    void preferencesKinds();
    void parametersKinds_data();
    void parametersKinds();

private:
    // A member, so that the catalogue stays alive for as long as the test object. A local in
    // initTestCase() would be gone before the first test ran.
    std::unique_ptr<ConfigDirectory> m_catalogue;
};

// Qt Test calls this once, before the first test and before any data function, so both site
// sources are in place when the rows are built.
void TestBackendMessages::initTestCase()
{
    // The preferences find their site among those the GUI received, the
    // parameters theirs in the catalogue.
    globalServerSiteDetailsLists() = ServerSiteDetailsLists({ dallas() });
    m_catalogue = dallasCatalogue();
}

// "encoded" is what the writer produced and "expected" the literal form. Rows use constructors
// that take the id first, as a literal can only be compared with a known id.
void TestBackendMessages::jsonForms_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QJsonObject>("encoded");
    QTest::addColumn<QJsonObject>("expected");

    // The password holds a quote and the control character 3. JSON must escape both, so this row
    // shows that such characters survive writing and reading.
    QTest::newRow("password reply")
        << "password-reply-message" << PasswordReplyMessage(12, "alice", "p\"w\x03", true).toJson()
        << jsonObject(R"({"id": "12", "username": "alice",
                                           "password": "p\"w\u0003", "save-password": true})");
    QTest::newRow("error") << "backend-error-message"
                           << VpnBackendErrorMessage(0, "Title", "").toJson()
                           << jsonObject(R"({"id": "0", "message": "Title",
                                  "informative-text": ""})");
    // No choice is written as an empty "parameters" object, not left out. The skip key is absent,
    // since it is written only when the flag is set; the retry row below has it.
    QTest::newRow("start, no choice")
        << "start-vpn-message"
        << StartVpnMessage(3, makeNullConnectionPreferences(), "bob", "", false).toJson()
        << jsonObject(R"({"id": "3", "parameters": {}, "username": "bob", "password": "",
               "save-password": false})");

    const QSharedPointer<ConnectionPreferences> ipSec(new IpSecConnectionPreferences(dallas()));
    // 18446744073709551615 is 2^64 - 1, the largest quint64. A double is exact for whole numbers
    // only up to 2^53, so an id sent as a JSON number could arrive changed; as text it keeps all
    // its digits.
    QJsonObject startIpSec = jsonObject(R"({"id": "18446744073709551615", "username": "u",
        "password": "p", "save-password": true})");
    // Taken from the preferences themselves, so this row checks that the message embeds them
    // unchanged, not what they contain.
    startIpSec.insert("parameters", ipSec->toJson());
    QTest::newRow("start, IPsec")
        << "start-vpn-message"
        << StartVpnMessage(Q_UINT64_C(18446744073709551615), ipSec, "u", "p", true).toJson()
        << startIpSec;
    QTest::newRow("start, retry without the routing check")
        << "start-vpn-message"
        << StartVpnMessage(4, makeNullConnectionPreferences(), "", "", false, true).toJson()
        << jsonObject(R"({"id": "4", "parameters": {}, "username": "", "password": "",
               "save-password": false, "skip-routing-program-check": true})");
    QTest::newRow("dismiss") << "dismiss-frontend-message" << writeBackendDismissMessageId(977)
                             << jsonObject(R"({"id": "977"})");
    // One IPv4 and one IPv6 address, to show that either family can be written and read back.
    QTest::newRow("name servers")
        << "set-system-name-servers"
        << factory.dnsListEntryToJson(
               DnsListEntry("Work", QHostAddress("192.0.2.53"), QHostAddress("2001:db8::53"), true))
        << jsonObject(R"({"name": "Work", "dns-1": "192.0.2.53", "dns-2": "2001:db8::53",
               "editable": true})");
}

void TestBackendMessages::jsonForms()
{
    QFETCH(QString, type);
    QFETCH(QJsonObject, encoded);
    QFETCH(QJsonObject, expected);

    QCOMPARE(encoded, expected);
    // Decodes the literal, not the writer's output, so the reader is tested against the fixed form
    // as well. QCOMPARE leaves the function on failure, so this runs only when writing was right.
    QCOMPARE(decoderFor(type)(expected), expected);
}

void TestBackendMessages::everyKeyIsRequired_data()
{
    QTest::addColumn<QJsonObject>("complete");
    QTest::addColumn<QString>("key");

    // The first argument must be a name known to decoderFor() and contain no blank, because the
    // test recovers it from the row tag.
    addMissingKeyRows("password-reply-message", PasswordReplyMessage("u", "p", true).toJson());
    addMissingKeyRows("backend-error-message", VpnBackendErrorMessage("m", "i").toJson());
    // With the skip flag unset the payload lacks "skip-routing-program-check", so that optional
    // key gets no row here. It has its own test below.
    addMissingKeyRows("start-vpn-message",
        StartVpnMessage(makeNullConnectionPreferences(), "u", "p", false).toJson());
    addMissingKeyRows("dismiss-frontend-message", writeBackendDismissMessageId(1));
    addMissingKeyRows(
        "set-system-name-servers", factory.dnsListEntryToJson(DnsListEntry::automaticDhcp()));
}

void TestBackendMessages::everyKeyIsRequired()
{
    QFETCH(QJsonObject, complete);
    QFETCH(QString, key);

    // Takes the tag up to its first blank: a tag "start-vpn-message x" gives "start-vpn-message".
    const QString type = QString::fromLatin1(QTest::currentDataTag()).section(' ', 0, 0);
    const Decode decode = decoderFor(type);
    // The complete payload must decode first. Otherwise a payload broken for some other reason
    // would make the next check pass without the missing key having mattered.
    decode(complete);
    verifyMalformed([&] { decode(without(complete, key)); });
}

void TestBackendMessages::idsAreUnsignedDecimalStrings_data()
{
    QTest::addColumn<QJsonValue>("id");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<quint64>("expected");

    QTest::newRow("zero") << QJsonValue("0") << true << quint64(0);
    QTest::newRow("largest") << QJsonValue("18446744073709551615") << true
                             << Q_UINT64_C(18446744073709551615);
    // 2^64, one above the largest quint64. It must be refused, not wrapped round to 0 or cut down
    // to the maximum.
    QTest::newRow("one more") << QJsonValue("18446744073709551616") << false << quint64(0);
    // A JSON number is refused even when its value would fit, as ids travel as text.
    QTest::newRow("number") << QJsonValue(5) << false << quint64(0);
    QTest::newRow("empty") << QJsonValue("") << false << quint64(0);
    QTest::newRow("letters") << QJsonValue("12a") << false << quint64(0);
    // This row and the next three hold forms that C's strtoull can take: a sign, a leading blank,
    // a hex prefix. The id reader allows digits only, so each id has a stricter spelling than such
    // parsers ask for.
    QTest::newRow("negative") << QJsonValue("-1") << false << quint64(0);
    QTest::newRow("plus sign") << QJsonValue("+5") << false << quint64(0);
    QTest::newRow("blank") << QJsonValue(" 5") << false << quint64(0);
    QTest::newRow("hex") << QJsonValue("0x10") << false << quint64(0);
    QTest::newRow("null") << QJsonValue() << false << quint64(0);
}

void TestBackendMessages::idsAreUnsignedDecimalStrings()
{
    QFETCH(QJsonValue, id);
    QFETCH(bool, accepted);
    // Read only for accepted rows; the zero in the refused ones is filler.
    QFETCH(quint64, expected);

    // The same id goes through two readers, that of a message class and that of the bare
    // dismissal, so the two can't drift apart in what they accept.
    const QJsonObject reply = with(PasswordReplyMessage("u", "p", true).toJson(), "id", id);
    const QJsonObject dismiss { { "id", id } };
    if (accepted) {
        QCOMPARE(PasswordReplyMessage::fromJson(reply).id(), expected);
        QCOMPARE(readBackendDismissMessageId(dismiss), expected);
    } else {
        verifyMalformed([&] { PasswordReplyMessage::fromJson(reply); });
        verifyMalformed([&] { readBackendDismissMessageId(dismiss); });
    }
}

// Missing keys are refused, but a key that is present with the wrong type is not: a text reads as
// empty and a bool as false. The id is the exception and stays strict, so both payloads carry a
// valid one.
void TestBackendMessages::valuesOfTheWrongTypeReadAsEmpty()
{
    const PasswordReplyMessage reply = PasswordReplyMessage::fromJson(
        jsonObject(R"({"id": "4", "username": 7, "password": null, "save-password": "true"})"));
    QCOMPARE(reply.username(), QString());
    QCOMPARE(reply.password(), QString());
    // The text "true" is not a JSON bool, so it counts as false.
    QCOMPARE(reply.savePassword(), false);

    const VpnBackendErrorMessage error = VpnBackendErrorMessage::fromJson(
        jsonObject(R"({"id": "4", "message": ["x"], "informative-text": {}})"));
    QCOMPARE(error.message(), QString());
    QCOMPARE(error.informativeText(), QString());

    // A dismiss payload may carry more than its id.
    QCOMPARE(readBackendDismissMessageId(jsonObject(R"({"id": "8", "extra": 1})")), quint64(8));
}

void TestBackendMessages::startRequestCarriesThePreferences()
{
    // No choice is never a null pointer.
    const StartVpnMessage unchosen(QSharedPointer<ConnectionPreferences>(), "u", "p", true);
    // The constructor replaced the null pointer with a null object, so callers can use
    // preferences() without a check.
    QVERIFY(unchosen.preferences().dynamicCast<NullConnectionPreferences>());
    QCOMPARE(unchosen.toJson().value("parameters").toObject(), QJsonObject());

    const QSharedPointer<ConnectionPreferences> ipSec(new IpSecConnectionPreferences(dallas()));
    // A full trip through JSON. Only the site's identity has to be recognised by the reader, which
    // finds the site in the list set by initTestCase().
    const StartVpnMessage decoded
        = StartVpnMessage::fromJson(factory, StartVpnMessage(ipSec, "carol", "pw", true).toJson());
    QCOMPARE(decoded.preferences()->tunnelType()->name(), QStringLiteral("IpSec"));
    QCOMPARE(
        decoded.preferences()->serverSiteDetails().serverSiteId(), QStringLiteral("USA-Dallas"));
    QCOMPARE(decoded.username(), QStringLiteral("carol"));
    QCOMPARE(decoded.password(), QStringLiteral("pw"));
    QVERIFY(decoded.savePassword());

    // Preferences the factory refuses refuse the whole request.
    verifyMalformed([] {
        // Everything but the kind is well formed here. "openvpn" is not a kind of preferences the
        // factory reads, and its refusal must come out of fromJson() instead of turning into "no
        // choice".
        StartVpnMessage::fromJson(factory,
            jsonObject(R"({"id": "1", "parameters": {"tunneltype": "openvpn"}, "username": "",
                "password": "", "save-password": false})"));
    });
}

// Older senders leave the key out; anything but a bool reads as no skip.
void TestBackendMessages::routingCheckSkipIsOptional_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("expected");

    // Undefined can't stand in a JSON document, so it serves as the mark for "leave the key out".
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << false;
    QTest::newRow("true") << QJsonValue(true) << true;
    QTest::newRow("false") << QJsonValue(false) << false;
    QTest::newRow("text") << QJsonValue("true") << false;
    QTest::newRow("number") << QJsonValue(1) << false;
    QTest::newRow("null") << QJsonValue() << false;
}

void TestBackendMessages::routingCheckSkipIsOptional()
{
    QFETCH(QJsonValue, value);
    QFETCH(bool, expected);

    // Built with the flag unset, so the key is not in the object yet and the absent row needs no
    // removal.
    QJsonObject object = StartVpnMessage(makeNullConnectionPreferences(), "u", "", false).toJson();
    if (!value.isUndefined())
        object.insert("skip-routing-program-check", value);
    QCOMPARE(StartVpnMessage::fromJson(factory, object).skipRoutingProgramCheck(), expected);
}

void TestBackendMessages::preferencesKinds_data()
{
    QTest::addColumn<QJsonObject>("object");
    QTest::addColumn<QString>("tunnelType"); // empty: refused

    QJsonObject ipSec = IpSecConnectionPreferences(dallas()).toJson();
    // "null" is a mark for the test, not a tunnel name. Only a wholly empty object means no
    // choice; an object with other keys but no kind is refused, as the "no kind" row shows.
    QTest::newRow("empty object") << QJsonObject() << "null";
    QTest::newRow("IpSec") << ipSec << "IpSec";
    // Kinds are compared with regard to case, so "ipsec" is as unknown as "L2TP".
    QTest::newRow("other case") << with(ipSec, "tunneltype", "ipsec") << "";
    QTest::newRow("unknown kind") << with(ipSec, "tunneltype", "L2TP") << "";
    QTest::newRow("no kind") << without(ipSec, "tunneltype") << "";
    QTest::newRow("kind not a text") << with(ipSec, "tunneltype", 3) << "";
    QTest::newRow("IpSec without its site") << without(ipSec, "serversite") << "";
}

void TestBackendMessages::preferencesKinds()
{
    QFETCH(QJsonObject, object);
    QFETCH(QString, tunnelType);

    if (tunnelType.isEmpty()) {
        // An empty expected name means refusal, so there is no result to look at and the test ends
        // here.
        verifyMalformed([&] { factory.connectionPreferencesFromJson(object); });
        return;
    }
    const QSharedPointer<ConnectionPreferences> read
        = factory.connectionPreferencesFromJson(object);
    // The null object is recognised by its class, the others by the name of their tunnel type.
    if (tunnelType == "null")
        QVERIFY(read.dynamicCast<NullConnectionPreferences>());
    else
        QCOMPARE(read->tunnelType()->name(), tunnelType);
}

void TestBackendMessages::parametersKinds_data()
{
    QTest::addColumn<QJsonObject>("object");
    QTest::addColumn<QString>("tunnelType"); // empty: refused

    // Each kind gets one complete object that must be accepted, then copies with one thing wrong.
    // As the complete one passes, the refusal of a copy is down to that one change.
    const QJsonObject openVpn = openVpnParametersJson();
    QTest::newRow("empty object") << QJsonObject() << "null";
    QTest::newRow("OpenVPN") << openVpn << "OpenVPN";
    QTest::newRow("OpenVPN without a key") << without(openVpn, "cipher") << "";
    QTest::newRow("other case") << with(openVpn, "tunneltype", "openvpn") << "";
    QTest::newRow("no kind") << without(openVpn, "tunneltype") << "";
    // IPsec parameters are never rebuilt from a message.
    QTest::newRow("IpSec") << QJsonObject { { "tunneltype", "IpSec" } } << "";
    const QJsonObject openConnect = openConnectParametersJson();
    QTest::newRow("OpenConnect") << openConnect << "OpenConnect";
    // Unlike the skip key of a start request, this key is required: leaving it out refuses the
    // parameters.
    QTest::newRow("OpenConnect without the check")
        << without(openConnect, "manage-route-program-check") << "";
    QTest::newRow("openconnect") << with(openConnect, "tunneltype", "openconnect") << "";
    const QJsonObject wireGuard = wireGuardParametersJson();
    QTest::newRow("WireGuard") << wireGuard << "WireGuard";
    QTest::newRow("WireGuard without a port") << without(wireGuard, "port") << "";
    QTest::newRow("wireguard") << with(wireGuard, "tunneltype", "wireguard") << "";
}

void TestBackendMessages::parametersKinds()
{
    QFETCH(QJsonObject, object);
    QFETCH(QString, tunnelType);

    if (tunnelType.isEmpty()) {
        verifyMalformed([&] { factory.connectionParametersFromJson(object); });
        return;
    }
    const QSharedPointer<ConnectionParameters> read = factory.connectionParametersFromJson(object);
    if (tunnelType == "null") {
        QVERIFY(read.dynamicCast<NullConnectionParameters>());
    } else {
        // Parameters that were understood must not collapse into the null object, which would
        // stand for no connection at all.
        QVERIFY(!read.dynamicCast<NullConnectionParameters>());
        QCOMPARE(read->tunnelType()->name(), tunnelType);
        // Writing the result again must give the same object, so no key was dropped, added or
        // changed on the way.
        QCOMPARE(read->toJson(), object);
        // The site is looked up in the catalogue that m_catalogue keeps alive.
        QCOMPARE(read->serverSite().serverSiteId(), QStringLiteral("USA-Dallas"));
    }
}

// The Q_OBJECT class lives in a .cpp file, so its moc output has to be included here, after the
// class definition.
KELVORAN_TEST_MAIN(TestBackendMessages)
#include "tst_backendmessages.moc"
