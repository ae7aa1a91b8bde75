/*
 * Checks how connection choices for four tunnel types, plus the null choice, answer questions and
 * survive the trip through JSON and the settings file. Sample choices with their exact key sets
 * feed data-driven tests: one is written, its keys are checked, it is read back and compared
 * answer by answer. Both forms carry only a site id, so reading depends on the global site list
 * that the fixture fills once before the tests. Each test function and row gets its own settings
 * file. Many tests also look at that file directly or check that the store returns to its usual
 * group.
 */
#include "LogCapture.h"
#include "TestMain.h"

#include "model/ConnectVia.h"
#include "model/ConnectionPreferences.h"
#include "model/IpSecConnectionPreferences.h"
#include "model/JsonMessageException.h"
#include "model/NullConnectionPreferences.h"
#include "model/OpenConnectConnectionPreferences.h"
#include "model/OpenVpnConnectionPreferences.h"
#include "model/ServerSiteDetailsLists.h"
#include "model/TunnelType.h"
#include "model/UnexpectedSwitchValueException.h"
#include "model/WireGuardConnectionPreferences.h"
#include "settings/Settings.h"

#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>

using kelvoran::test::LogCapture;

using Preferences = QSharedPointer<ConnectionPreferences>;
using JsonReader = std::function<Preferences(const QJsonObject &)>;

// addColumn and QFETCH carry these types inside QVariant, which needs the declarations. They must
// stand at global scope and before the first use, so they come ahead of the unnamed namespace.
Q_DECLARE_METATYPE(Preferences)
Q_DECLARE_METATYPE(JsonReader)

namespace {

// Builds a site that differs from the others made here only in id, country code and city. That is
// enough for a comparison of toJson() to tell two sites apart, and for an empty city to show that
// a record was not found in the list.
ServerSiteDetails site(const QString &id, const QString &countryCode, const QString &city)
{
    return ServerSiteDetails(id, countryCode, city, OpenVpnDetails(), OpenConnectDetails(),
        WireGuardDetails(), GeoLocation(), ProxySettings::DIRECT, QHostAddress(), false, QString(),
        true, true, true, { 443 }, { 443 }, false);
}

// These three sites make up the global list during the tests. Frankfurt is the site of the sample
// choices, Dallas is the one read when no site id is stored, and Tokyo is a second known site to
// switch to.
const ServerSiteDetails frankfurt
    = site(QStringLiteral("DEU-Frankfurt"), QStringLiteral("DEU"), QStringLiteral("Frankfurt"));
const ServerSiteDetails dallas
    = site(QStringLiteral("USA-Dallas"), QStringLiteral("USA"), QStringLiteral("Dallas"));
const ServerSiteDetails tokyo
    = site(QStringLiteral("JPN-Tokyo"), QStringLiteral("JPN"), QStringLiteral("Tokyo"));

// The standard OpenVPN choice. Its options are set to values that differ from the defaults, such
// as TCP instead of UDP and two offered ports, so a lost option shows up. Each call makes a new
// object, so a test that changes one does not disturb another.
Preferences openVpn(const ServerSiteDetails &site = frankfurt)
{
    return Preferences(
        new OpenVpnConnectionPreferences(site, ConnectVia::tcp(), QStringLiteral("AES-256-GCM"),
            QStringLiteral("SHA256"), 443, { 443, 8443 }, SecureTunnelShadowSocks, 8388, 0));
}

// Takes the list by value, so the caller's own list keeps its order. Sorting both sides lets the
// expected keys be written in reading order and compared with keys gathered in another order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

QStringList keysOf(const QJsonObject &object)
{
    return sorted(object.keys());
}

// A choice with the exact key sets of its two forms.
struct Choice {
    // Becomes the data row's name and is also put into "%s" patterns for derived rows.
    const char *name;
    Preferences preferences;
    // The reader of the concrete class, called directly to go round the choice by "tunneltype"
    // that ConnectionPreferences::fromJson makes.
    JsonReader classReader;
    QStringList jsonKeys;
    // The keys inside the group "connection-pref" only. The tunnel type is missing here because it
    // is stored outside that group, as "connect/tunnelType", so OpenVPN has ten JSON keys but nine
    // settings keys.
    QStringList settingsKeys;
};

// The samples shared by most of the data-driven tests. OpenVPN appears three times to cover empty
// texts, an empty port list and a port outside the offered ones: 1194 with only 443 available must
// come back as 1194. All three expect the same keys, so an empty option is still written and not
// left out. A new tunnel type added here is picked up by every test that loops over this list.
QList<Choice> choices()
{
    const JsonReader openVpnReader = &OpenVpnConnectionPreferences::fromJson;
    const QStringList openVpnJsonKeys
        = sorted({ "tunneltype", "serversite", "connectvia", "cipher", "port", "available-ports",
            "auth", "securetunnel-mode", "shadowsocks-port", "wstunnel-port" });
    // The spelling differs from the JSON form in places: "serverSiteid" for "serversite",
    // "availablePorts" for "available-ports" and "securetunnelmode" for "securetunnel-mode".
    // Existing settings files depend on these names, so the two lists are kept apart.
    const QStringList openVpnSettingsKeys = sorted({ "serverSiteid", "connectvia", "cipher", "port",
        "availablePorts", "auth", "securetunnelmode", "shadowsocks-port", "wstunnel-port" });
    return {
        { "OpenVPN", openVpn(), openVpnReader, openVpnJsonKeys, openVpnSettingsKeys },
        { "OpenVPN, WsTunnel over the stealth proxy, no cipher or auth",
            Preferences(
                new OpenVpnConnectionPreferences(frankfurt, ConnectVia::tcpWithStealthProxy(),
                    QString(), QString(), 1194, {}, SecureTunnelWsTunnel, 0, 8080)),
            openVpnReader, openVpnJsonKeys, openVpnSettingsKeys },
        { "OpenVPN, stunnel over UDP, port not among the available ones",
            Preferences(new OpenVpnConnectionPreferences(frankfurt, ConnectVia::udp(),
                QStringLiteral("AES-128-GCM"), QStringLiteral("SHA1"), 1194, { 443 },
                SecureTunnelSTunnel, 0, 0)),
            openVpnReader, openVpnJsonKeys, openVpnSettingsKeys },
        { "OpenConnect",
            Preferences(
                new OpenConnectConnectionPreferences(frankfurt, ConnectVia::tcpWithStealthProxy())),
            &OpenConnectConnectionPreferences::fromJson,
            sorted({ "tunneltype", "serversite", "connectvia" }),
            sorted({ "serverSiteid", "connectvia" }) },
        { "WireGuard", Preferences(new WireGuardConnectionPreferences(frankfurt, 51820)),
            &WireGuardConnectionPreferences::fromJson,
            sorted({ "tunneltype", "serversite", "port" }), sorted({ "serverSiteid", "port" }) },
        { "IpSec", Preferences(new IpSecConnectionPreferences(frankfurt)),
            &IpSecConnectionPreferences::fromJson, sorted({ "tunneltype", "serversite" }),
            { "serverSiteid" } },
    };
}

// Supplies the rows of four tests. They need not fetch every column: those about site ids and site
// settings use only "preferences". Values must be streamed in the order in which the columns are
// added.
void addChoiceRows()
{
    QTest::addColumn<Preferences>("preferences");
    QTest::addColumn<QStringList>("jsonKeys");
    QTest::addColumn<QStringList>("settingsKeys");
    // choices() is called anew for each test function, so a choice changed in place by
    // loadSiteSettings does not reach the rows of another function.
    for (const Choice &choice : choices())
        QTest::newRow(choice.name) << choice.preferences << choice.jsonKeys << choice.settingsKeys;
}

// Two choices are the same when every question gets the same answer and they
// hold the same site record.
void compareAnswers(const Preferences &actual, const Preferences &expected)
{
    // Comes first because everything below dereferences the pointer. A failed check leaves only
    // this helper, but Qt Test still records the failure for the running test.
    QVERIFY(actual);
    QCOMPARE(actual->tunnelType()->name(), expected->tunnelType()->name());
    // Compares the whole record and not just the id, so a site that was read without being found
    // in the list counts as different.
    QCOMPARE(actual->serverSiteDetails().toJson(), expected->serverSiteDetails().toJson());
    QCOMPARE(actual->protocol(), expected->protocol());
    QCOMPARE(actual->hasCipherOption(), expected->hasCipherOption());
    QCOMPARE(actual->cipher(), expected->cipher());
    QCOMPARE(actual->hasAuthOption(), expected->hasAuthOption());
    QCOMPARE(actual->auth(), expected->auth());
    QCOMPARE(actual->secureTunnelMode(), expected->secureTunnelMode());
    QCOMPARE(actual->shadowSocksPort(), expected->shadowSocksPort());
    QCOMPARE(actual->wsTunnelPort(), expected->wsTunnelPort());
    // Compares pointers, not keys: a reader has to return the shared ConnectVia instance, as code
    // elsewhere in this test compares with ConnectVia::udp() in the same way.
    QCOMPARE(actual->openConnectConnectVia(), expected->openConnectConnectVia());
    QCOMPARE(actual->openVpnConnectVia(), expected->openVpnConnectVia());
    QCOMPARE(actual->port(), expected->port());
    QCOMPARE(actual->availablePorts(), expected->availablePorts());
    QCOMPARE(actual->wireGuardPort(), expected->wireGuardPort());
    QCOMPARE(actual->toJson(), expected->toJson());
}

// Runs the reader and requires a JsonMessageException with this exact message. An exception of
// another type is not caught here and so does not pass as the expected one.
void expectMalformed(const std::function<void()> &read)
{
    try {
        read();
        // Reached only when the reader returned normally. QFAIL records the failure and returns,
        // so the handler below is not involved.
        QFAIL("no exception thrown");
    } catch (const JsonMessageException &exception) {
        QCOMPARE(exception.message(), QStringLiteral("Json malformed"));
    }
}

// The keys of the group "connection-pref", an array by its name.
QStringList storedKeys(QSettings &file)
{
    // The caller's QSettings is moved into the group and back out again. Without the matching
    // endGroup, later reads by full path such as "connection-pref/cipher" would be looked up
    // inside the group.
    file.beginGroup(QStringLiteral("connection-pref"));
    // QSettings stores an array as a subgroup with "size" and numbered entries, so
    // "availablePorts" is found among the child groups and not among the child keys.
    const QStringList keys = sorted(file.childKeys() + file.childGroups());
    file.endGroup();
    return keys;
}

// A store that lets the test see which group it stands in.
class InspectableSettings : public Settings {
public:
    using Settings::Settings;
    // Settings is expected to stand in the group "preferences" between calls. The tests check this
    // after saving, loading and removing, because a group left open would shift the path of
    // whatever is read or written next.
    QString group() const { return store().group(); }
};

// Notes how the store looked when it was asked to write the choice.
class RecordingPreferences : public NullConnectionPreferences {
public:
    // Differs from the WireGuard type that the null choice reports, so "IpSec" in the store can
    // only come from this override.
    const TunnelType *tunnelType() const override { return TunnelType::ipSec(); }
    void save(ConnectionPreferencesStoreInterface &settings) const override
    {
        // The null choice's own save stores nothing. This calls the general save of the base class
        // instead, which is the one whose order of steps is under test.
        ConnectionPreferences::save(settings);
    }
    void writeSettings(QSettings &store) const override
    {
        // Only notes the state and writes no key. The tunnel type is read by its full path, which
        // finds it only if the store stands at the top level and the type has already been
        // written.
        groupSeen = store.group();
        tunnelTypeSeen = store.value(QStringLiteral("connect/tunnelType")).toString();
    }

    // The expected group is the empty name of the top level. Starting from another text keeps a
    // writeSettings that was never called from looking like a correct result. Both fields are
    // mutable because writeSettings is const.
    mutable QString groupSeen = QStringLiteral("not called");
    mutable QString tunnelTypeSeen;
};

} // namespace

// The fixture owns one temporary directory for the whole run, removed with its files when the
// object is destroyed. The global site list is set once, so a test that replaces it has to put it
// back.
class TestConnectionPreferences : public QObject {
    Q_OBJECT

    QTemporaryDir directory;
    // Raised before use, so the first file is settings-1.conf. It is never reset, which keeps a
    // path from being handed out twice.
    int fileNumber = 0;
    // A fresh settings file for every test function and row.
    QString path;

private slots:
    void initTestCase()
    {
        // A failure in initTestCase stops Qt Test from running the test functions, so none of them
        // writes to an invalid directory.
        QVERIFY(directory.isValid());
        // Readers turn a stored or received id into a full record through this list. Without it
        // the round trips would bring back sites that hold an id and nothing else.
        globalServerSiteDetailsLists()
            = ServerSiteDetailsLists(QList<ServerSiteDetails> { frankfurt, dallas, tokyo });
    }

    // Qt Test calls this before every test function and again for every data row, so no row sees
    // the keys of the one before it.
    void init() { path = directory.filePath(QStringLiteral("settings-%1.conf").arg(++fileNumber)); }

    void eachTunnelTypeGivesItsOwnAnswers_data()
    {
        QTest::addColumn<Preferences>("preferences");
        QTest::addColumn<QString>("tunnelType");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("hasCipherOption");
        QTest::addColumn<bool>("hasAuthOption");
        QTest::addColumn<QString>("openVpnConnectVia");
        QTest::addColumn<QString>("openConnectConnectVia");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("wireGuardPort");

        // Leaves the cipher empty in every row. The cipher option is still expected to exist,
        // while the auth option is expected only with a non-empty auth: "SHA1" gives true, an
        // empty text gives false.
        const auto openVpnVia = [](const ConnectVia *via, const QString &auth) {
            return Preferences(new OpenVpnConnectionPreferences(
                frankfurt, via, QString(), auth, 443, { 443 }, SecureTunnelNone, 0, 0));
        };
        // The protocol number is 0 for UDP and 1 for TCP, with or without a proxy. The OpenConnect
        // path stays at its default UDP, since only the matching tunnel type answers with its own
        // path.
        QTest::newRow("OpenVPN over UDP with auth")
            << openVpnVia(ConnectVia::udp(), "SHA1") << "OpenVPN" << 0 << true << true << "UDP"
            << "UDP" << 443 << 0;
        QTest::newRow("OpenVPN over TCP, empty cipher and auth")
            << openVpnVia(ConnectVia::tcp(), QString()) << "OpenVPN" << 1 << true << false << "TCP"
            << "UDP" << 443 << 0;
        QTest::newRow("OpenVPN over the stealth proxy")
            << openVpnVia(ConnectVia::tcpWithStealthProxy(), QString()) << "OpenVPN" << 1 << true
            << false << "TCP_WITH_STEALTH_PROXY"
            << "UDP" << 443 << 0;
        QTest::newRow("OpenVPN over a custom proxy")
            << openVpnVia(ConnectVia::tcpWithCustomProxy(), QString()) << "OpenVPN" << 1 << true
            << false << "TCP_WITH_CUSTOM_PROXY"
            << "UDP" << 443 << 0;
        QTest::newRow("OpenConnect over the stealth proxy") << Preferences(
            new OpenConnectConnectionPreferences(frankfurt, ConnectVia::tcpWithStealthProxy()))
                                                            << "OpenConnect" << 1 << false << false
                                                            << "UDP"
                                                            << "TCP_WITH_STEALTH_PROXY" << 0 << 0;
        QTest::newRow("OpenConnect over UDP")
            << Preferences(new OpenConnectConnectionPreferences(frankfurt, ConnectVia::udp()))
            << "OpenConnect" << 0 << false << false << "UDP"
            << "UDP" << 0 << 0;
        // The WireGuard port has its own question: port() stays 0 here and wireGuardPort() gives
        // 51820. OpenVPN rows show the reverse with 443 and 0.
        QTest::newRow("WireGuard")
            << Preferences(new WireGuardConnectionPreferences(frankfurt, 51820)) << "WireGuard" << 0
            << false << false << "UDP"
            << "UDP" << 0 << 51820;
        QTest::newRow("IpSec") << Preferences(new IpSecConnectionPreferences(frankfurt)) << "IpSec"
                               << 0 << false << false << "UDP"
                               << "UDP" << 0 << 0;
        // The null choice reports WireGuard as its type but has port 0, so the tunnel type alone
        // does not tell it from a real WireGuard choice.
        QTest::newRow("null") << makeNullConnectionPreferences() << "WireGuard" << 0 << false
                              << false << "UDP"
                              << "UDP" << 0 << 0;
    }

    void eachTunnelTypeGivesItsOwnAnswers()
    {
        QFETCH(Preferences, preferences);
        QFETCH(QString, tunnelType);

        QCOMPARE(preferences->tunnelType()->name(), tunnelType);
        QTEST(preferences->protocol(), "protocol");
        QTEST(preferences->hasCipherOption(), "hasCipherOption");
        QTEST(preferences->hasAuthOption(), "hasAuthOption");
        QTEST(preferences->openVpnConnectVia()->key(), "openVpnConnectVia");
        QTEST(preferences->openConnectConnectVia()->key(), "openConnectConnectVia");
        QTEST(preferences->port(), "port");
        QTEST(preferences->wireGuardPort(), "wireGuardPort");
        // Options that belong to OpenVPN must be neutral in all other types, the null choice
        // included, so callers can ask without checking the type first.
        if (tunnelType != QLatin1String("OpenVPN")) {
            QCOMPARE(preferences->secureTunnelMode(), SecureTunnelNone);
            QVERIFY(preferences->availablePorts().isEmpty());
            QVERIFY(preferences->cipher().isEmpty());
            // Port numbers are not negative, so a sum of 0 means that both are 0.
            QCOMPARE(preferences->shadowSocksPort() + preferences->wsTunnelPort(), 0);
        }
    }

    void jsonRoundTripKeepsEveryAnswer_data() { addChoiceRows(); }

    void jsonRoundTripKeepsEveryAnswer()
    {
        QFETCH(Preferences, preferences);
        QFETCH(QStringList, jsonKeys);

        const QJsonObject json = preferences->toJson();

        QCOMPARE(keysOf(json), jsonKeys);
        QCOMPARE(json.value("tunneltype").toString(), preferences->tunnelType()->name());
        // JSON carries the site as its id alone. The comparison below therefore also proves that
        // the reader fetched the complete record from the global list.
        QCOMPARE(json.value("serversite").toString(), QStringLiteral("DEU-Frankfurt"));
        compareAnswers(ConnectionPreferences::fromJson(json), preferences);
    }

    void emptyJsonIsTheNullChoice()
    {
        const Preferences null = ConnectionPreferences::fromJson(QJsonObject());

        QVERIFY(null.dynamicCast<NullConnectionPreferences>());
        QCOMPARE(null->toJson(), QJsonObject());
        // Null and not merely empty: no site was ever set, unlike a choice that was read with an
        // id the list does not know.
        QVERIFY(null->serverSiteDetails().serverSiteId().isNull());
        // The reader of the null class accepts the empty object but not one with a key in it, so a
        // real choice cannot turn into the null choice unnoticed.
        expectMalformed([] {
            NullConnectionPreferences::fromJson({ { "serversite", "DEU-Frankfurt" } });
        });
    }

    // Makes one row for each required key of each choice: nine for each of the three OpenVPN
    // samples, two each for OpenConnect and WireGuard and one for IpSec, 32 in all. An empty
    // cipher is valid, but a missing "cipher" key is not.
    void missingKeyIsMalformed_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<JsonReader>("classReader");
        for (const Choice &choice : choices()) {
            const QJsonObject complete = choice.preferences->toJson();
            for (const QString &key : complete.keys()) {
                // Left out because the class readers accept an object without it, so the first of
                // the two checks would not throw. The next test covers this key.
                if (key == QLatin1String("tunneltype"))
                    continue;
                QJsonObject json = complete;
                json.remove(key);
                QTest::addRow("%s without %s", choice.name, qPrintable(key))
                    << json << choice.classReader;
            }
        }
    }

    void missingKeyIsMalformed()
    {
        QFETCH(QJsonObject, json);
        QFETCH(JsonReader, classReader);

        // The same error is required by both ways in, so the choice of the reader must neither
        // hide the exception nor replace it by another.
        expectMalformed([&] { classReader(json); });
        expectMalformed([&] { ConnectionPreferences::fromJson(json); });
    }

    // Only the choice of the reader looks at "tunneltype": a class reader
    // handed the object directly reads it without.
    void tunnelTypeChoosesTheReader_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<JsonReader>("classReader");
        for (const Choice &choice : choices()) {
            QJsonObject json = choice.preferences->toJson();
            json.remove("tunneltype");
            QTest::addRow("%s without tunneltype", choice.name) << json << choice.classReader;
            const QString name = choice.preferences->tunnelType()->name();
            // Type names are matched with their case: "openvpn" is refused although "OpenVPN" is
            // accepted. The settings reader differs, as it does not fail on such a name.
            json.insert("tunneltype", name.toLower());
            QTest::addRow("%s as %s", choice.name, qPrintable(name.toLower()))
                << json << choice.classReader;
        }
        // The IpSec reader fits these made-up objects because the site is the only key it needs.
        QTest::newRow("unknown name")
            << QJsonObject { { "tunneltype", "L2TP" }, { "serversite", "DEU-Frankfurt" } }
            << JsonReader(&IpSecConnectionPreferences::fromJson);
        QTest::newRow("name not a text")
            << QJsonObject { { "tunneltype", 1 }, { "serversite", "DEU-Frankfurt" } }
            << JsonReader(&IpSecConnectionPreferences::fromJson);
    }

    void tunnelTypeChoosesTheReader()
    {
        QFETCH(QJsonObject, json);
        QFETCH(JsonReader, classReader);

        expectMalformed([&] { ConnectionPreferences::fromJson(json); });
        // Runs on the very object that was just refused, which shows that the refusal came from
        // the type name and not from the other keys.
        const Preferences direct = classReader(json);
        QCOMPARE(direct->serverSiteDetails().serverSiteId(), QStringLiteral("DEU-Frankfurt"));
    }

    // Zeros and values that are no number are no ports; an "available-ports"
    // that is no array offers none.
    void availablePortsFromJson_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QList<int>>("ports");

        // Of the four entries 443 and the text "1194" count, 0 is dropped and "x" gives no number,
        // which leaves 443 and 1194. Texts are read as numbers only inside the array: the row with
        // the bare text "443" offers no port.
        QTest::newRow("numbers, zero and texts")
            << QJsonValue(QJsonArray { 443, 0, "1194", "x" }) << QList<int> { 443, 1194 };
        QTest::newRow("empty array") << QJsonValue(QJsonArray()) << QList<int>();
        QTest::newRow("a number") << QJsonValue(443) << QList<int>();
        QTest::newRow("a text") << QJsonValue("443") << QList<int>();
    }

    void availablePortsFromJson()
    {
        QFETCH(QJsonValue, value);

        // Starts from a complete object and replaces one value, so the result depends on that
        // value alone and no missing key gets in the way.
        QJsonObject json = openVpn()->toJson();
        json.insert("available-ports", value);

        QTEST(ConnectionPreferences::fromJson(json)->availablePorts(), "ports");
    }

    void secureTunnelModeFromJson_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<int>("mode"); // -1: rejected

        QTest::newRow("none") << QJsonValue("securetunnel-none") << 0;
        QTest::newRow("ShadowSocks") << QJsonValue("securetunnel-shadowsocks") << 1;
        QTest::newRow("stunnel") << QJsonValue("securetunnel-stunnel") << 2;
        // The expected spelling has "wsstunnel" with a double s. It is part of the stored and
        // transmitted form, and the settings tests use it too.
        QTest::newRow("WsTunnel") << QJsonValue("securetunnel-wsstunnel") << 3;
        QTest::newRow("other case") << QJsonValue("securetunnel-STUNNEL") << -1;
        QTest::newRow("empty") << QJsonValue("") << -1;
        // The number 2 is the value of the stunnel mode, yet only the text form is accepted.
        QTest::newRow("a number") << QJsonValue(2) << -1;
    }

    void secureTunnelModeFromJson()
    {
        QFETCH(QJsonValue, value);
        QFETCH(int, mode);

        QJsonObject json = openVpn()->toJson();
        json.insert("securetunnel-mode", value);

        // A mode text that is present but unknown raises UnexpectedSwitchValueException, whereas a
        // missing key is reported as malformed JSON. Callers that read JSON have to expect both
        // exceptions.
        if (mode < 0)
            QVERIFY_EXCEPTION_THROWN(
                ConnectionPreferences::fromJson(json), UnexpectedSwitchValueException);
        else
            QCOMPARE(int(ConnectionPreferences::fromJson(json)->secureTunnelMode()), mode);
    }

    void wrongJsonTypesReadAsDefaults()
    {
        QJsonObject wireGuard { { "tunneltype", "WireGuard" }, { "serversite", "DEU-Frankfurt" },
            { "port", "51820" } };
        // The key is present, so this is no error, but a text in place of the number reads as 0.
        // Only the elements of "available-ports" may be texts.
        QCOMPARE(ConnectionPreferences::fromJson(wireGuard)->wireGuardPort(), 0);

        QJsonObject openVpnJson = openVpn()->toJson();
        openVpnJson.insert("cipher", 5);
        openVpnJson.insert("port", "443");
        openVpnJson.insert("connectvia", "QUIC");
        // Installed just before the read under test, so the count below covers the lines of that
        // read only.
        LogCapture capture;
        const Preferences read = ConnectionPreferences::fromJson(openVpnJson);
        QVERIFY(read->cipher().isEmpty());
        QCOMPARE(read->port(), 0);
        // An unknown path falls back to UDP and does not throw. The single debug line naming
        // "QUIC" is the only trace of it, which is why its number and text are checked too.
        QCOMPARE(read->openVpnConnectVia(), ConnectVia::udp());
        QCOMPARE(capture.defaultLines(QtDebugMsg).size(), 1);
        QVERIFY(capture.defaultLines(QtDebugMsg).first().contains("QUIC"));
    }

    void unknownSiteIdIsKept_data() { addChoiceRows(); }

    // A backend without a GUI has no received list: the id is all it gets,
    // and it finds the site in its own catalogue. The id must not be lost
    // when the choice is read, nor when it is stored again.
    void unknownSiteIdIsKept()
    {
        QFETCH(Preferences, preferences);
        const QString nowhere = QStringLiteral("ZZZ-Nowhere");
        QJsonObject json = preferences->toJson();
        json.insert("serversite", nowhere);
        const Preferences received = ConnectionPreferences::fromJson(json);
        QCOMPARE(received->serverSiteDetails().serverSiteId(), nowhere);
        // The empty city shows that the list had no match and that the record was made from the id
        // alone.
        QVERIFY(received->serverSiteDetails().city().isEmpty());
        // Writing the choice again must give the same object, so no other option is lost because
        // of the unknown site.
        QCOMPARE(received->toJson(), json);

        Settings settings(path);
        received->save(settings);
        // Checks the stored id itself before the choice is loaded, so an id lost while saving is
        // told apart from one lost while loading.
        QCOMPARE(settings.serverSiteId(), nowhere);
        QCOMPARE(ConnectionPreferences::fromSettings(settings)->serverSiteDetails().serverSiteId(),
            nowhere);
    }

    void knownSiteIdGivesItsRecordAndNothingStoredTheDefaultId()
    {
        QJsonObject json = openVpn()->toJson();
        json.insert("serversite", tokyo.serverSiteId());
        QCOMPARE(
            ConnectionPreferences::fromJson(json)->serverSiteDetails().toJson(), tokyo.toJson());

        // Nothing stored reads the default site, which the list may lack too.
        const ServerSiteDetailsLists received = globalServerSiteDetailsLists();
        // Now the list lacks Dallas, the default site, so its id has to survive without a record
        // just like an unknown id from JSON.
        globalServerSiteDetailsLists() = ServerSiteDetailsLists(QList<ServerSiteDetails> { tokyo });
        Settings empty(path + ".empty");
        const Preferences fallback = ConnectionPreferences::fromSettings(empty);
        // Put back before the checks, because a failing QCOMPARE returns at once and would leave
        // the shortened list to all later tests.
        globalServerSiteDetailsLists() = received;
        QCOMPARE(fallback->tunnelType(), TunnelType::wireGuard());
        QCOMPARE(fallback->serverSiteDetails().serverSiteId(), QStringLiteral("USA-Dallas"));
        QVERIFY(fallback->serverSiteDetails().city().isEmpty());
    }

    void settingsRoundTripKeepsEveryAnswer_data() { addChoiceRows(); }

    void settingsRoundTripKeepsEveryAnswer()
    {
        QFETCH(Preferences, preferences);
        QFETCH(QStringList, settingsKeys);

        InspectableSettings settings(path);
        preferences->save(settings);

        QCOMPARE(settings.group(), QStringLiteral("preferences"));
        // A second view of the same file. QSettings objects in one process share the contents of a
        // file, so the saved keys can be read here without an explicit sync.
        QSettings file(path, QSettings::IniFormat);
        QCOMPARE(file.value("connect/tunnelType").toString(), preferences->tunnelType()->name());
        QCOMPARE(storedKeys(file), settingsKeys);
        QCOMPARE(
            file.value("connection-pref/serverSiteid").toString(), QStringLiteral("DEU-Frankfurt"));
        QVERIFY(settings.hasConnectionPreferences());
        // The site goes into the file as its id only, so this too relies on the global list to
        // give back the full record.
        compareAnswers(ConnectionPreferences::fromSettings(settings), preferences);
        QCOMPARE(settings.group(), QStringLiteral("preferences"));
    }

    // Pins the stored texts themselves. A round trip alone would still pass if writer and reader
    // changed a spelling together, but settings files already on disk would then no longer be
    // understood.
    void openVpnSettingsSpellings()
    {
        Settings settings(path);
        openVpn()->save(settings);

        QSettings file(path, QSettings::IniFormat);
        file.beginGroup("connection-pref");
        QCOMPARE(file.value("connectvia").toString(), QStringLiteral("TCP"));
        QCOMPARE(
            file.value("securetunnelmode").toString(), QStringLiteral("securetunnel-shadowsocks"));
        QCOMPARE(file.value("shadowsocks-port").toInt(), 8388);
        // QSettings arrays keep their length in "size" and count from 1, so the ports 443 and 8443
        // are stored as entries 1 and 2.
        QCOMPARE(file.value("availablePorts/size").toInt(), 2);
        QCOMPARE(file.value("availablePorts/1/port").toInt(), 443);
        QCOMPARE(file.value("availablePorts/2/port").toInt(), 8443);
    }

    void saveWritesTheTunnelTypeFirstAtTheTopLevel()
    {
        InspectableSettings settings(path);
        RecordingPreferences preferences;

        preferences.save(settings);

        // The choice writes its keys from the top level, so it has to name or open
        // "connection-pref" itself. The usual group is entered again only after writeSettings
        // returns.
        QCOMPARE(preferences.groupSeen, QString());
        QCOMPARE(preferences.tunnelTypeSeen, QStringLiteral("IpSec"));
        QCOMPARE(settings.group(), QStringLiteral("preferences"));
    }

    void nullChoiceStoresNothing()
    {
        Settings settings(path);
        const Preferences null = makeNullConnectionPreferences();

        null->save(settings);
        // The null choice ignores a site it is given. The last check finds its id still null,
        // although Frankfurt was set and the site settings were loaded.
        null->setServerSiteDetails(frankfurt);
        null->loadSiteSettings(settings);

        QSettings file(path, QSettings::IniFormat);
        // Looks at all keys of the file, so it also proves that no tunnel type was stored for the
        // null choice.
        QCOMPARE(file.allKeys(), QStringList());
        QVERIFY(null->serverSiteDetails().serverSiteId().isNull());
    }

    // Saving never removes keys: what another tunnel type wrote stays, and
    // OpenVPN and WireGuard share "port".
    void keysOfAnotherTunnelTypeStay()
    {
        Settings settings(path);
        QSettings file(path, QSettings::IniFormat);
        openVpn()->save(settings);

        Preferences(new OpenConnectConnectionPreferences(tokyo, ConnectVia::udp()))->save(settings);
        // OpenConnect writes only the site id and "connectvia", both of which OpenVPN had already
        // stored. The set of keys is therefore unchanged, but "connectvia" has gone from TCP to
        // UDP.
        QCOMPARE(storedKeys(file), choices().first().settingsKeys);
        QCOMPARE(file.value("connection-pref/connectvia").toString(), QStringLiteral("UDP"));
        QCOMPARE(file.value("connection-pref/cipher").toString(), QStringLiteral("AES-256-GCM"));
        QCOMPARE(
            ConnectionPreferences::fromSettings(settings)->tunnelType(), TunnelType::openConnect());

        // The OpenVPN port reads as the WireGuard port...
        settings.setTunnelType(TunnelType::wireGuard());
        QCOMPARE(ConnectionPreferences::fromSettings(settings)->wireGuardPort(), 443);

        // ...and the WireGuard port as the OpenVPN port, beside the old OpenVPN options.
        Preferences(new WireGuardConnectionPreferences(tokyo, 51820))->save(settings);
        // Only the type is switched back. The loaded choice is now a mix: port 51820 and the Tokyo
        // site from WireGuard, UDP from OpenConnect, and auth and offered ports from the first
        // OpenVPN save.
        settings.setTunnelType(TunnelType::openVpn());
        const Preferences openVpnAgain = ConnectionPreferences::fromSettings(settings);
        QCOMPARE(openVpnAgain->port(), 51820);
        QCOMPARE(openVpnAgain->openVpnConnectVia(), ConnectVia::udp());
        QCOMPARE(openVpnAgain->auth(), QStringLiteral("SHA256"));
        QCOMPARE(openVpnAgain->availablePorts(), (QList<int> { 443, 8443 }));
        QCOMPARE(openVpnAgain->serverSiteDetails().serverSiteId(), QStringLiteral("JPN-Tokyo"));
    }

    // The stored type picks the loader; "connect/tunnelType" absent means
    // WireGuard, and a name none of the four know reads the OpenVPN keys.
    void fromSettingsByStoredTunnelType_data()
    {
        QTest::addColumn<QVariant>("storedType");
        QTest::addColumn<QString>("tunnelType");
        QTest::addColumn<QString>("cipher");

        QTest::newRow("nothing stored") << QVariant() << "WireGuard"
                                        << "";
        QTest::newRow("OpenVPN") << QVariant("OpenVPN") << "OpenVPN"
                                 << "AES-256-CBC";
        QTest::newRow("OpenConnect") << QVariant("OpenConnect") << "OpenConnect"
                                     << "";
        QTest::newRow("WireGuard") << QVariant("WireGuard") << "WireGuard"
                                   << "";
        QTest::newRow("IpSec") << QVariant("IpSec") << "IpSec"
                               << "";
        QTest::newRow("unknown name") << QVariant("L2TP") << "OpenVPN"
                                      << "AES-256-CBC";
        // Here a name in the wrong case leads to the OpenVPN loader, while JSON with the same name
        // is refused.
        QTest::newRow("other case") << QVariant("wireguard") << "OpenVPN"
                                    << "AES-256-CBC";
    }

    void fromSettingsByStoredTunnelType()
    {
        QFETCH(QVariant, storedType);
        QFETCH(QString, tunnelType);

        {
            // The inner scope destroys this object, and so writes the file, before Settings opens
            // it.
            QSettings file(path, QSettings::IniFormat);
            if (storedType.isValid())
                file.setValue("connect/tunnelType", storedType);
            // Options without a site id: no choice counts as stored.
            file.setValue("connection-pref/cipher", "AES-256-CBC");
        }
        InspectableSettings settings(path);

        const Preferences preferences = ConnectionPreferences::fromSettings(settings);

        QCOMPARE(preferences->tunnelType()->name(), tunnelType);
        QTEST(preferences->cipher(), "cipher");
        QCOMPARE(preferences->serverSiteDetails().toJson(), dallas.toJson());
        // No port was stored, so it reads as 0 and not as a usual port of the tunnel type.
        QCOMPARE(preferences->wireGuardPort(), 0);
        // The cipher alone does not count. What decides is the presence of "serverSiteid",
        // although loading still returns a usable choice for the default site.
        QVERIFY(!settings.hasConnectionPreferences());
        QCOMPARE(settings.group(), QStringLiteral("preferences"));
    }

    void openConnectDefaultsToUdp()
    {
        Settings settings(path);
        settings.setTunnelType(TunnelType::openConnect());
        // Starts after the tunnel type is set, so the one line counted below comes from the
        // missing "connectvia", which reads as UDP with a debug line.
        LogCapture capture;

        const Preferences preferences = ConnectionPreferences::fromSettings(settings);

        QCOMPARE(preferences->openConnectConnectVia(), ConnectVia::udp());
        QCOMPARE(preferences->protocol(), 0);
        QCOMPARE(capture.defaultLines(QtDebugMsg).size(), 1);
    }

    // The settings reader keeps what the file holds; unknown mode texts mean
    // no wrapping tunnel and are not an error there.
    void openVpnSettingsReaderTakesDefaults_data()
    {
        QTest::addColumn<QVariant>("storedMode");
        QTest::addColumn<int>("mode");

        QTest::newRow("absent") << QVariant() << 0;
        QTest::newRow("stunnel") << QVariant("securetunnel-stunnel") << 2;
        QTest::newRow("WsTunnel") << QVariant("securetunnel-wsstunnel") << 3;
        QTest::newRow("other case") << QVariant("SECURETUNNEL-STUNNEL") << 0;
        QTest::newRow("old on/off form") << QVariant("on") << 0;
    }

    void openVpnSettingsReaderTakesDefaults()
    {
        QFETCH(QVariant, storedMode);
        {
            QSettings file(path, QSettings::IniFormat);
            file.setValue("connect/tunnelType", "OpenVPN");
            file.beginGroup("connection-pref");
            file.setValue("serverSiteid", "JPN-Tokyo");
            if (storedMode.isValid())
                file.setValue("securetunnelmode", storedMode);
            // A text that is no number reads as port 0 and raises no error, so the rest of the
            // choice still loads.
            file.setValue("port", "not a number");
            // Announces three entries but leaves out the second. The missing one reads as 0 and
            // keeps its place, giving 443, 0, 1194.
            file.setValue("availablePorts/size", 3);
            file.setValue("availablePorts/1/port", 443);
            file.setValue("availablePorts/3/port", 1194);
        }
        Settings settings(path);

        const Preferences preferences = ConnectionPreferences::fromSettings(settings);

        QTEST(int(preferences->secureTunnelMode()), "mode");
        QCOMPARE(preferences->port(), 0);
        QCOMPARE(preferences->availablePorts(), (QList<int> { 443, 0, 1194 }));
        QCOMPARE(preferences->openVpnConnectVia(), ConnectVia::udp());
        QCOMPARE(preferences->serverSiteDetails().toJson(), tokyo.toJson());
    }

    // Pinned: the JSON reader drops zero ports, the settings reader keeps them.
    void zeroPortsDroppedByJsonKeptBySettings()
    {
        const Preferences preferences(new OpenVpnConnectionPreferences(frankfurt, ConnectVia::udp(),
            QString(), QString(), 1194, { 0, 1194, 0 }, SecureTunnelNone, 0, 0));

        QCOMPARE(ConnectionPreferences::fromJson(preferences->toJson())->availablePorts(),
            QList<int> { 1194 });

        Settings settings(path);
        preferences->save(settings);
        // Order and length are kept as well: three entries are written and the same three are
        // read.
        QCOMPARE(ConnectionPreferences::fromSettings(settings)->availablePorts(),
            (QList<int> { 0, 1194, 0 }));
    }

    void forServerSiteReplacesOnlyTheSite()
    {
        Settings settings(path);
        // Osaka offers no OpenVPN port at all; the stored options stay all the same.
        ServerSiteDetails elsewhere = site("JPN-Osaka", "JPN", "Osaka");
        openVpn()->save(settings);

        compareAnswers(
            ConnectionPreferences::forServerSite(settings, elsewhere), openVpn(elsewhere));
        // forServerSite builds a choice without storing it, so the file still names Frankfurt.
        QCOMPARE(ConnectionPreferences::fromSettings(settings)->serverSiteDetails().serverSiteId(),
            QStringLiteral("DEU-Frankfurt"));

        // With nothing stored the type falls back to WireGuard and the port to 0, but the given
        // site is used in place of the default one.
        Settings empty(path + ".empty");
        const Preferences fresh = ConnectionPreferences::forServerSite(empty, elsewhere);
        QCOMPARE(fresh->tunnelType(), TunnelType::wireGuard());
        QCOMPARE(fresh->serverSiteDetails().serverSiteId(), QStringLiteral("JPN-Osaka"));
        QCOMPARE(fresh->wireGuardPort(), 0);
    }

    void loadSiteSettingsRefreshesTheSite_data() { addChoiceRows(); }

    void loadSiteSettingsRefreshesTheSite()
    {
        QFETCH(Preferences, preferences);
        Settings settings(path);
        // Site settings are stored by site id, apart from the connection choice. The sample was
        // built before these existed, so it can know them only by loading.
        settings.addFavorite("DEU-Frankfurt");
        settings.setPinnedIp("DEU-Frankfurt", QHostAddress("192.0.2.7"));
        settings.setPinnedIpEnabled("DEU-Frankfurt", true);

        preferences->loadSiteSettings(settings);

        // Fetched after the load, since the choice is refreshed in place and a record taken
        // earlier would not show the change.
        const ServerSiteDetails refreshed = preferences->serverSiteDetails();
        QVERIFY(refreshed.isFavorite());
        QCOMPARE(refreshed.pinnedIp(), QHostAddress("192.0.2.7"));
        QVERIFY(refreshed.isPinnedIpEnabled());
    }

    void serverSiteIdAccessors()
    {
        InspectableSettings settings(path);
        QSettings file(path, QSettings::IniFormat);

        // The getter gives the default id when nothing is stored, so it cannot tell whether the
        // user has chosen a site. hasConnectionPreferences answers that question.
        QCOMPARE(settings.serverSiteId(), QStringLiteral("USA-Dallas"));
        QVERIFY(!settings.hasConnectionPreferences());

        settings.setServerSiteId("DEU-Frankfurt");
        QCOMPARE(settings.group(), QStringLiteral("preferences"));
        QCOMPARE(
            file.value("connection-pref/serverSiteid").toString(), QStringLiteral("DEU-Frankfurt"));
        QCOMPARE(settings.serverSiteId(), QStringLiteral("DEU-Frankfurt"));
        QVERIFY(settings.hasConnectionPreferences());

        // Any stored value counts, even an empty one.
        settings.setServerSiteId(QString(""));
        QVERIFY(settings.hasConnectionPreferences());

        settings.removeServerSiteId();
        QCOMPARE(settings.group(), QStringLiteral("preferences"));
        // The key must be gone and not just empty, because an empty value still counts as a stored
        // choice.
        QVERIFY(!file.contains("connection-pref/serverSiteid"));
        QCOMPARE(settings.serverSiteId(), QStringLiteral("USA-Dallas"));
        QVERIFY(!settings.hasConnectionPreferences());
        QCOMPARE(settings.group(), QStringLiteral("preferences"));
    }

    void loadingWithoutAReaderThrowsBeforeReading()
    {
        InspectableSettings settings(path);

        // The empty braces make a std::function without a target, and calling one throws
        // std::bad_function_call. The check after it requires that the store is still in its usual
        // group once the exception has passed through.
        QVERIFY_EXCEPTION_THROWN(settings.loadConnectionPreferences({}), std::bad_function_call);
        QCOMPARE(settings.group(), QStringLiteral("preferences"));
    }
};

// The test class is declared in a source file, so the moc output has to be included at the end,
// after the complete class.
KELVORAN_TEST_MAIN(TestConnectionPreferences)
#include "tst_connectionpreferences.moc"
