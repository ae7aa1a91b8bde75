/*
 * Checks how the banner, announcement, advertisement and new-configuration messages turn into JSON
 * and back, and which input they refuse. Constants at file scope supply one known banner,
 * announcement and stealth list, and the tests make damaged copies of their JSON rather than
 * writing each bad message by hand. Most tests are table driven: Qt Test runs the function ending
 * in _data first, then the test once per row. The later tests cover the rules behind the login
 * status and the due-date warning, both when a message is built locally and when it is read from
 * JSON.
 */
#include "MessageChecks.h"
#include "TestMain.h"
#include "messaging/AdvertisementMessage.h"
#include "messaging/FrontendMessageFactory.h"
#include "messaging/NewConfigDownloadedMessage.h"
#include "serverlist/NullConnectionParameters.h"
#include "settings/BackendSettings.h"

#include <QJsonArray>
#include <functional>

using namespace kelvoran::test;

using Decode = std::function<QJsonObject(const QJsonObject &)>;
Q_DECLARE_METATYPE(Decode)

namespace {

// Shared by the fromJson calls here that need a factory, which are those for the advertisement and
// the configuration message. Banner and Announcement decode without one.
FrontendMessageFactory factory;

// Serialises as an empty object, which is why the expected JSON below has an empty "parameters"
// entry.
const QSharedPointer<ConnectionParameters> none = makeNullConnectionParameters();

// The id is the lowest qint64. It is written as a subtraction because C++ reads
// -9223372036854775808 as a minus applied to 9223372036854775808, which does not fit the type.
const Banner banner(Q_INT64_C(-9223372036854775807) - 1, "Spring sale", 30);
const Announcement announcement(12, "New servers", "iVBORw0KGgo=", "Berlin is open", 600);

// Wraps the single fixture object in a list, so tests that use it expect a count of 1.
ServerSiteDetailsLists fixtureSites()
{
    return ServerSiteDetailsLists(
        { ServerSiteDetails::fromJson(fixtureObject("server-site-details-catalogue.json")) });
}

const QList<StealthServerLocation> stealth { { "DEU", "Berlin" } };

// Gives a round trip for one message type: parse the object, then serialise the result. Comparing
// output with input therefore checks both directions at once. Any name other than the three tested
// here selects the configuration message, so a misspelt type ends up there instead of failing.
Decode decoderFor(const QString &type)
{
    if (type == "banner")
        return [](const QJsonObject &o) { return Banner::fromJson(o).toJson(); };
    if (type == "announcement")
        return [](const QJsonObject &o) { return Announcement::fromJson(o).toJson(); };
    if (type == "advertisement") {
        return [](const QJsonObject &o) {
            return AdvertisementMessage::fromJson(factory, o).toJson();
        };
    }
    return [](const QJsonObject &o) {
        return NewConfigDownloadedMessage::fromJson(factory, o).toJson();
    };
}

} // namespace

class TestContentMessages : public QObject {
    Q_OBJECT

private slots:
    void jsonForms();
    void everyKeyIsRequired_data();
    void everyKeyIsRequired();
    void bannerAndAnnouncementNumbers_data();
    void bannerAndAnnouncementNumbers();
    void announcementImageLosesItsDataUrlPrefix_data();
    void announcementImageLosesItsDataUrlPrefix();
    void advertisementRefusesABadBannerOrAnnouncement();

    void dueDateIsForthComingWithinAWeek_data();
    void dueDateIsForthComingWithinAWeek();
    void successFormReadsTheSettings();
    void errorForm();
    void defaultMessageIsEmpty();
    void receivedFlagsAreTakenAsSent();
};

// Compares the built messages with handwritten JSON first, then sends the same JSON through the
// decoders. The handwritten half matters because a round trip alone would also pass if writer and
// reader shared the same wrong key.
void TestContentMessages::jsonForms()
{
    // Ids and timeouts travel as text, since a JSON number held as a double cannot represent every
    // 64-bit integer exactly.
    const QJsonObject bannerJson = jsonObject(R"({"id": "-9223372036854775808",
        "text": "Spring sale", "timeout": "30"})");
    const QJsonObject announcementJson = jsonObject(R"({"id": "12", "title": "New servers",
        "image-base64": "iVBORw0KGgo=", "text": "Berlin is open", "timeout": "600"})");
    QCOMPARE(banner.toJson(), bannerJson);
    QCOMPARE(announcement.toJson(), announcementJson);

    const AdvertisementMessage advertisement(21, none, banner, announcement);
    // The id is passed to the constructor as 21, so the expected text can be fixed here instead of
    // being read back from the message.
    QJsonObject advertisementJson { { "parameters", QJsonObject() }, { "id", "21" },
        { "banner", bannerJson }, { "announcement", announcementJson } };
    QCOMPARE(advertisement.toJson(), advertisementJson);

    // A due date of today counts as forthcoming, so the flag is expected to be true below.
    const NewConfigDownloadedMessage config(
        none, fixtureSites(), stealth, true, QDate::currentDate(), "Login failed");
    const QJsonObject configJson = config.toJson();
    // QJsonObject returns its keys sorted, so this list has to stay in alphabetical order when a
    // key is added.
    QCOMPARE(configJson.keys(),
        QStringList({ "all-servers-details", "all-stealth-servers", "id", "login-status",
            "login-status-error", "next-due-date-forth-coming", "parameters" }));
    QCOMPARE(configJson.value("all-servers-details"), QJsonValue(fixtureSites().toJson()));
    QCOMPARE(
        configJson.value("all-stealth-servers"), QJsonValue(stealthServerLocationsToJson(stealth)));
    QCOMPARE(configJson.value("login-status"), QJsonValue(true));
    QCOMPARE(configJson.value("next-due-date-forth-coming"), QJsonValue(true));
    QCOMPARE(configJson.value("login-status-error"), QJsonValue("Login failed"));

    for (const auto &[type, json] :
        { std::make_pair("banner", bannerJson), std::make_pair("announcement", announcementJson),
            std::make_pair("advertisement", advertisementJson),
            std::make_pair("new-config-downloaded", configJson) })
        QCOMPARE(decoderFor(type)(json), json);

    // Looks at the decoded fields themselves, because the round trip would not notice two values
    // swapped in both directions.
    const AdvertisementMessage received
        = AdvertisementMessage::fromJson(factory, advertisementJson);
    QCOMPARE(received.id(), quint64(21));
    QCOMPARE(received.banner().id(), banner.id());
    QCOMPARE(received.banner().text(), QStringLiteral("Spring sale"));
    QCOMPARE(received.announcement().title(), QStringLiteral("New servers"));
    QCOMPARE(received.announcement().timeout(), qint64(600));
}

// Each call hands over one complete message, from which rows naming a key to leave out are made.
// The first word of the row tag has to be the type name, as the test reads it from there.
void TestContentMessages::everyKeyIsRequired_data()
{
    QTest::addColumn<QJsonObject>("complete");
    QTest::addColumn<QString>("key");

    addMissingKeyRows("banner", banner.toJson());
    addMissingKeyRows("announcement", announcement.toJson());
    addMissingKeyRows("advertisement", AdvertisementMessage(none, banner, announcement).toJson());
    addMissingKeyRows("new-config-downloaded",
        NewConfigDownloadedMessage(none, fixtureSites(), stealth, true, QDate(), "").toJson());
}

void TestContentMessages::everyKeyIsRequired()
{
    QFETCH(QJsonObject, complete);
    QFETCH(QString, key);

    // Takes the text before the first space of the row tag. The type names are joined with
    // hyphens, so "new-config-downloaded" survives as one word.
    const QString type = QString::fromLatin1(QTest::currentDataTag()).section(' ', 0, 0);
    const Decode decode = decoderFor(type);
    // The complete message has to decode first. Otherwise the failure expected next could have a
    // cause other than the missing key.
    decode(complete);
    verifyMalformed([&] { decode(without(complete, key)); });
}

// Covers the text form of a signed 64-bit number. The largest value passes and the one directly
// above it is refused, while 15 fails as a JSON number because text is required.
void TestContentMessages::bannerAndAnnouncementNumbers_data()
{
    QTest::addColumn<QJsonValue>("number");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("zero") << QJsonValue("0") << true;
    QTest::newRow("negative") << QJsonValue("-15") << true;
    QTest::newRow("largest") << QJsonValue("9223372036854775807") << true;
    QTest::newRow("overflow") << QJsonValue("9223372036854775808") << false;
    QTest::newRow("JSON number") << QJsonValue(15) << false;
    QTest::newRow("empty") << QJsonValue("") << false;
    QTest::newRow("minus alone") << QJsonValue("-") << false;
    QTest::newRow("letters") << QJsonValue("15s") << false;
    QTest::newRow("plus sign") << QJsonValue("+15") << false;
}

void TestContentMessages::bannerAndAnnouncementNumbers()
{
    QFETCH(QJsonValue, number);
    QFETCH(bool, accepted);

    // Each row is tried in both number fields of both types, so one row makes four checks.
    for (const QString key : { "id", "timeout" }) {
        const QJsonObject bannerJson = with(banner.toJson(), key, number);
        const QJsonObject announcementJson = with(announcement.toJson(), key, number);
        if (accepted) {
            const Banner readBanner = Banner::fromJson(bannerJson);
            const Announcement readAnnouncement = Announcement::fromJson(announcementJson);
            // Turning the number back into text and comparing it with the input catches a value
            // that was clipped or rounded while being read.
            QCOMPARE(QString::number(key == "id" ? readBanner.id() : readBanner.timeout()),
                number.toString());
            QCOMPARE(
                QString::number(key == "id" ? readAnnouncement.id() : readAnnouncement.timeout()),
                number.toString());
        } else {
            verifyMalformed([&] { Banner::fromJson(bannerJson); });
            verifyMalformed([&] { Announcement::fromJson(announcementJson); });
        }
    }
}

void TestContentMessages::announcementImageLosesItsDataUrlPrefix_data()
{
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("image");

    QTest::newRow("data URL") << "data:image/png;base64,iVBORw0KGgo="
                              << "iVBORw0KGgo=";
    QTest::newRow("plain") << "iVBORw0KGgo="
                           << "iVBORw0KGgo=";
    // Nothing follows the prefix, so an empty image remains and the message is still accepted.
    QTest::newRow("prefix only") << "data:image/png;base64,"
                                 << "";
    // Only a leading prefix, and only the PNG one.
    QTest::newRow("inside") << "xdata:image/png;base64,AA"
                            << "xdata:image/png;base64,AA";
    QTest::newRow("other type") << "data:image/gif;base64,R0lG"
                                << "data:image/gif;base64,R0lG";
    QTest::newRow("capitals") << "DATA:IMAGE/PNG;BASE64,AA"
                              << "DATA:IMAGE/PNG;BASE64,AA";
}

void TestContentMessages::announcementImageLosesItsDataUrlPrefix()
{
    QFETCH(QString, sent);
    QFETCH(QString, image);

    // Built by the web client or read from a message: the one rule applies.
    QCOMPARE(Announcement(1, "title", sent, "text", 2).imageBase64(), image);
    // Replaces the image in otherwise valid JSON, so the row's text goes through the decoder
    // instead of the constructor.
    QCOMPARE(
        Announcement::fromJson(with(announcement.toJson(), "image-base64", sent)).imageBase64(),
        image);
}

// Damages one nested object at a time inside a valid advertisement. The error of the inner decoder
// has to refuse the whole message instead of leaving it with a half-filled part.
void TestContentMessages::advertisementRefusesABadBannerOrAnnouncement()
{
    const QJsonObject json = AdvertisementMessage(none, banner, announcement).toJson();
    verifyMalformed([&] {
        AdvertisementMessage::fromJson(
            factory, with(json, "banner", without(banner.toJson(), "timeout")));
    });
    verifyMalformed([&] {
        // The 12 is inserted as a JSON number. The same id written as "12" would be accepted.
        AdvertisementMessage::fromJson(
            factory, with(json, "announcement", with(announcement.toJson(), "id", 12)));
    });
    // Something else than an object is an object without keys.
    verifyMalformed([&] { AdvertisementMessage::fromJson(factory, with(json, "banner", "x")); });
}

// Rows are relative to the current date. The limit lies between 6 days, which still warns, and 7
// days, which does not. A date already past warns as well, and an invalid QDate does not.
void TestContentMessages::dueDateIsForthComingWithinAWeek_data()
{
    QTest::addColumn<QDate>("dueDate");
    QTest::addColumn<bool>("forthComing");

    const QDate today = QDate::currentDate();
    QTest::newRow("today") << today << true;
    QTest::newRow("in 6 days") << today.addDays(6) << true;
    QTest::newRow("in 7 days") << today.addDays(7) << false;
    QTest::newRow("in a year") << today.addYears(1) << false;
    QTest::newRow("yesterday") << today.addDays(-1) << true;
    QTest::newRow("none") << QDate() << false;
}

void TestContentMessages::dueDateIsForthComingWithinAWeek()
{
    QFETCH(QDate, dueDate);
    QFETCH(bool, forthComing);

    // The accessor and the JSON flag agree as long as the user is logged in. They differ in the
    // logged-out case further down.
    const NewConfigDownloadedMessage loggedIn(none, {}, {}, true, dueDate, "");
    QCOMPARE(loggedIn.isNextDueDateForthComing(), forthComing);
    QCOMPARE(loggedIn.toJson().value("next-due-date-forth-coming"), QJsonValue(forthComing));

    // The flag travels as worked out, but a user who is not logged in is not
    // warned.
    const NewConfigDownloadedMessage loggedOut(none, {}, {}, false, dueDate, "");
    QVERIFY(!loggedOut.isNextDueDateForthComing());
    QCOMPARE(loggedOut.toJson().value("next-due-date-forth-coming"), QJsonValue(forthComing));
}

// Uses the constructor that takes its login status and due date from BackendSettings instead of
// from separate arguments.
void TestContentMessages::successFormReadsTheSettings()
{
    BackendSettings settings;
    // Stored credentials are what make the message report a logged-in user, as removing them
    // further down shows.
    settings.setLoginCredentials("alice", "secret");
    settings.setNextDueDate(QDate::currentDate().addDays(2));

    const NewConfigDownloadedMessage loggedIn(none, fixtureSites(), stealth, settings);
    QVERIFY(loggedIn.loginStatus());
    QVERIFY(loggedIn.isNextDueDateForthComing());
    QVERIFY(!loggedIn.hasLoginStatusError());
    QCOMPARE(loggedIn.allServersDetails().count(), 1);
    QCOMPARE(loggedIn.allStealthServers().count(), 1);

    settings.setNextDueDate(QDate::currentDate().addDays(30));
    QVERIFY(!NewConfigDownloadedMessage(none, {}, {}, settings).isNextDueDateForthComing());

    settings.removeLoginCredentials();
    // Today would raise the warning for a logged-in user, so the result below depends on the
    // missing login and not on the date.
    settings.setNextDueDate(QDate::currentDate());
    const NewConfigDownloadedMessage loggedOut(none, {}, {}, settings);
    QVERIFY(!loggedOut.loginStatus());
    QVERIFY(!loggedOut.isNextDueDateForthComing());
}

// The form built from an error text reports no login and no due date in the JSON too, yet it still
// carries the server lists.
void TestContentMessages::errorForm()
{
    const NewConfigDownloadedMessage failed(none, fixtureSites(), stealth, "Wrong password");
    QVERIFY(!failed.loginStatus());
    QVERIFY(!failed.isNextDueDateForthComing());
    QVERIFY(failed.hasLoginStatusError());
    QCOMPARE(failed.loginStatusError(), QStringLiteral("Wrong password"));
    QCOMPARE(failed.toJson().value("next-due-date-forth-coming"), QJsonValue(false));
    QCOMPARE(failed.allServersDetails().count(), 1);
}

void TestContentMessages::defaultMessageIsEmpty()
{
    // The declaration order counts: ids are consecutive, so no other message may be created
    // between these two.
    const NewConfigDownloadedMessage first;
    const NewConfigDownloadedMessage second;
    QCOMPARE(second.id(), first.id() + 1);
    QVERIFY(first.parameters().dynamicCast<NullConnectionParameters>());

    QJsonObject expected = jsonObject(R"({"parameters": {}, "all-servers-details": [],
        "all-stealth-servers": [], "login-status": false, "next-due-date-forth-coming": false,
        "login-status-error": ""})");
    // The id depends on how many messages were created earlier in the run, so it is taken from the
    // message and not fixed in the text above.
    expected.insert("id", QString::number(first.id()));
    QCOMPARE(first.toJson(), expected);
    QVERIFY(!first.hasLoginStatusError());
}

void TestContentMessages::receivedFlagsAreTakenAsSent()
{
    // A default message has every key but no login, so each step below changes just the values it
    // is about.
    QJsonObject json = NewConfigDownloadedMessage().toJson();
    json.insert("next-due-date-forth-coming", true);

    // Not worked out again on arrival, and still no warning without a login.
    NewConfigDownloadedMessage received = NewConfigDownloadedMessage::fromJson(factory, json);
    QVERIFY(!received.isNextDueDateForthComing());
    json.insert("login-status", true);
    received = NewConfigDownloadedMessage::fromJson(factory, json);
    QVERIFY(received.isNextDueDateForthComing());

    // Values of the wrong type read as empty.
    json.insert("all-servers-details", fixtureObject("server-site-details-catalogue.json"));
    json.insert("all-stealth-servers", "DEU-Berlin");
    // Text saying "true" is not a JSON boolean and reads as false, which undoes the login set
    // above.
    json.insert("login-status", "true");
    json.insert("login-status-error", 404);
    received = NewConfigDownloadedMessage::fromJson(factory, json);
    QVERIFY(received.allServersDetails().isEmpty());
    QVERIFY(received.allStealthServers().isEmpty());
    QVERIFY(!received.loginStatus());
    QVERIFY(!received.hasLoginStatusError());
}

KELVORAN_TEST_MAIN(TestContentMessages)
#include "tst_contentmessages.moc"
