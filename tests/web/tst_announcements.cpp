/*
 * Drives the advertisement loader against the provider's fake and compares three things: when
 * requests arrive, what form they carry, and what each reply makes of the frontend or the log. The
 * class setup stores the lab's web host as the announcement service, so loaders built later reach
 * the fake. Each test makes its own frontend and loader but shares one lab, so request counts are
 * taken relative to a number read at the start. Apart from the interval test, checks are triggered
 * directly and not by the timer.
 */
#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "RecordingPeers.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TransportLab.h"
#include "messaging/AdvertisementMessage.h"
#include "serverlist/NullConnectionParameters.h"
#include "settings/BackendSettings.h"
#include "web/AdvertisementsLoader.h"
#include "web/ClientConstants.h"
#include "web/ProgramVersion.h"
#include "web/ServiceHosts.h"

#include <QSysInfo>
#include <QUrlQuery>
#include <memory>

using kelvoran::test::LogCapture;
using kelvoran::test::NetworkLab;
using kelvoran::test::ProviderFault;
using kelvoran::test::ProviderLab;
using kelvoran::test::RecordingFrontend;
using kelvoran::test::TransportLab;
using kelvoran::test::TrustedWebLab;

// Lets a ProviderFault be a test data column; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(ProviderFault)

namespace {

const QString path = QStringLiteral("/announceapi.php");

// Also keeps the parameters each message carried.
class AdvertisementFrontend : public RecordingFrontend {
public:
    void advertisement(const AdvertisementMessage &message) override
    {
        // Stored before the base class records the call, so once a test sees calls grow, the
        // parameters at the same index are there.
        parameters << message.parameters();
        RecordingFrontend::advertisement(message);
    }

    QList<QSharedPointer<ConnectionParameters>> parameters;
};

// Builds the reply from the inner text of its two objects. A null string leaves the member out,
// while an empty one would give an empty object: reply(QString(), announcement) holds only
// "announcement".
QString reply(const QString &banner, const QString &announcement)
{
    QStringList members;
    if (!banner.isNull())
        members << QString(R"("banner": {%1})").arg(banner);
    if (!announcement.isNull())
        members << QString(R"("announcement": {%1})").arg(announcement);
    return "{" + members.join(", ") + "}";
}

// The digit 7 occurs once here, and "iVBOR" once in the text below; the reply rows rely on that
// when they replace just the id or the start of the image.
const QString banner = R"("bid": 7, "btext": "Banner", "btimeout": 60)";
const QString announcement
    = R"("aid": 8, "atitle": "Title", "aimg": "iVBORw0KGgo=", "atext": "Text", "atimeout": 120)";

// Splits at the separators first and decodes afterwards, so an encoded "&" or "=" stays within its
// value: "vpnuser=a%26b" gives "a&b". A plus sign is not turned into a space, and a repeated name
// keeps its last value.
QMap<QString, QString> fields(const QByteArray &body)
{
    QMap<QString, QString> result;
    for (const QByteArray &pair : body.split('&'))
        result.insert(QString::fromUtf8(pair.left(pair.indexOf('='))),
            QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(pair.indexOf('=') + 1))));
    return result;
}

} // namespace

// The announcement loader against the lab's fake service, with a recording
// frontend.
class TestAnnouncements : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        m_web = std::make_unique<TrustedWebLab>();
        QVERIFY2(m_web->isUp(), qPrintable(m_web->failure()));
        {
            // The inner block destroys the settings object, which writes the host to the file
            // before the loader's URL is asked for.
            QSettings store(Settings().fileName(), QSettings::IniFormat);
            store.beginGroup("preferences");
            store.setValue(
                ServiceHosts::settingsKey(WebService::Announcement), NetworkLab::webHost());
        }
        // Stops the whole class early if the loader would not be talking to the fake.
        QCOMPARE(AdvertisementsLoader::serviceUrl().toString(), ProviderLab::url(path));
    }

    void cleanupTestCase() { m_web.reset(); }

    void init()
    {
        if (m_web)
            QVERIFY(m_web->provider().clearFaults());
        // Credentials are stored settings and outlive the test that set them; the row without
        // credentials needs them gone.
        BackendSettings().removeLoginCredentials();
    }

    // Checks come one interval apart while started, from one timer.
    void checksEveryIntervalWhileStarted_data()
    {
        QTest::addColumn<int>("stopAfter"); // intervals
        QTest::addColumn<int>("requests");

        // The first number is in tenths of an interval, since the test divides it by 10: 25 stops
        // after 2.5 intervals, by when the checks at 1 and 2 have run.
        QTest::newRow("2.5 intervals") << 25 << 2;
        QTest::newRow("stopped before the first") << 5 << 0;
    }

    void checksEveryIntervalWhileStarted()
    {
        QFETCH(int, stopAfter);
        QFETCH(int, requests);

        const int interval = kelvoran::test::scaled(600);
        AdvertisementFrontend frontend;
        AdvertisementsLoader loader(m_web->manager(), &frontend, makeNullConnectionParameters());
        loader.setInterval(interval);
        // The fake may already hold requests of earlier tests, so only the difference counts.
        const int before = m_web->provider().requests(path).size();
        loader.start();
        // A second start half an interval later must not restart the timer.
        QTest::qWait(interval / 2);
        loader.start();
        // Takes off the half interval already waited. For an interval of 600 ms and 25 tenths this
        // is 1500 - 300 = 1200 ms, so the stop comes at 1500 ms, after the checks at 600 and 1200.
        // For 5 tenths it is 0; a smaller number would make the wait negative.
        QTest::qWait(interval * stopAfter / 10 - interval / 2);
        loader.stop();
        // Long enough for a timer that was still running to fire again and spoil the count.
        QTest::qWait(interval * 2);
        // Makes the count below final: a request still on its way would otherwise be missed.
        QVERIFY(m_web->transport().settle());
        QCOMPARE(m_web->provider().requests(path).size(), before + requests);
        // Replies are handled after their requests are recorded, so this comparison retries where
        // the one above need not.
        QTRY_COMPARE(frontend.calls.size(), requests);
    }

    // Without a version given, the build's own is sent.
    void sendsTheBuildsVersion()
    {
        AdvertisementFrontend frontend;
        AdvertisementsLoader loader(m_web->manager(), &frontend, makeNullConnectionParameters());
        const int before = m_web->provider().requests(path).size();
        // Calls the slot by its name, without waiting for an interval; the check fails if no such
        // invokable method exists.
        QVERIFY(QMetaObject::invokeMethod(&loader, "checkAdvertisements"));
        QTRY_VERIFY(m_web->provider().requests(path).size() > before);
        // The list grows at its end, so the index equal to the old count is the first new request.
        const QString sent = fields(m_web->provider().requests(path)[before].body)["kvver"];
        QCOMPARE(sent, ProgramVersion::version().toShortString());
        // The comparison above would also hold if both sides were an unset version, which this
        // rules out.
        QVERIFY(sent != "v0.0.0");
    }

    // The form's values arrive as sent, whatever they hold.
    void sendsTheForm_data()
    {
        QTest::addColumn<QString>("user"); // null: no stored credentials

        QTest::newRow("no credentials") << QString();
        QTest::newRow("plain user") << "kelvoran-lab";
        // Sent unencoded, this name would break the form: "&key=" would start a second key field,
        // and "%41" would be decoded to "A".
        QTest::newRow("user holding form characters") << "a&key=x+y %41ü";
    }

    void sendsTheForm()
    {
        QFETCH(QString, user);

        if (!user.isNull())
            BackendSettings().setLoginCredentials(user, "secret");
        AdvertisementFrontend frontend;
        AdvertisementsLoader loader(m_web->manager(), &frontend, makeNullConnectionParameters());
        loader.setProgramVersion(SemanticVersion(3, 14, 15, { "beta" }, { "b9" }));
        const int before = m_web->provider().requests(path).size();
        QVERIFY(QMetaObject::invokeMethod(&loader, "checkAdvertisements"));
        QTRY_VERIFY(m_web->provider().requests(path).size() > before);
        const QByteArray body = m_web->provider().requests(path)[before].body;
        const QMap<QString, QString> form = fields(body);
        // The map returns its keys sorted, so this checks that exactly these four fields are
        // there, not the order they were sent in.
        QCOMPARE(form.keys(), QStringList({ "key", "kvver", "osver", "vpnuser" }));
        // The version set above also carries "beta" and "b9"; neither may reach the service.
        QCOMPARE(form["kvver"], "v3.14.15");
        QCOMPARE(form["osver"], QSysInfo::productType() + "-" + QSysInfo::productVersion());
        QCOMPARE(form["key"], ClientConstants::announcementKey());
        QCOMPARE(form["vpnuser"], user.isNull() ? QString() : user);
        // A missing user still sends the field, with nothing after its equals sign.
        if (user.isNull())
            QVERIFY(body.endsWith("&vpnuser="));
        // The fake accepted the key: the lab's announcement arrives.
        QTRY_COMPARE(frontend.calls.size(), 1);
    }

    // What each reply gives the frontend.
    void handlesTheReply_data()
    {
        QTest::addColumn<ProviderFault>("fault");
        QTest::addColumn<QString>("message"); // logged; empty: a message is sent
        QTest::addColumn<qint64>("bannerId");
        QTest::addColumn<QString>("image");

        ProviderFault fault;
        fault.body = reply(banner, announcement);
        QTest::newRow("complete") << fault << QString() << qint64(7) << "iVBORw0KGgo=";
        fault.body
            = reply(banner, QString(announcement).replace("iVBOR", "data:image/png;base64,iVBOR"));
        // The expected image is the same as for the complete reply: the loader has to take the
        // prefix off.
        QTest::newRow("image with its prefix") << fault << QString() << qint64(7) << "iVBORw0KGgo=";
        fault.body
            = reply(banner, QString(announcement).replace("iVBOR", "DATA:IMAGE/PNG;BASE64,iVBOR"));
        // The prefix is matched with its case, so in capitals it is passed on as part of the
        // image.
        QTest::newRow("prefix in capitals stays")
            << fault << QString() << qint64(7) << "DATA:IMAGE/PNG;BASE64,iVBORw0KGgo=";
        fault.body = reply(QString(banner).replace("7", "\"7\""), announcement);
        // An id that isn't a whole number does not hold the message back; it arrives with the id
        // 0, here and in the next row.
        QTest::newRow("bid as a string") << fault << QString() << qint64(0) << "iVBORw0KGgo=";
        fault.body = reply(QString(banner).replace("7", "7.5"), announcement);
        QTest::newRow("bid as a fraction") << fault << QString() << qint64(0) << "iVBORw0KGgo=";

        fault.body = reply(QString(), announcement);
        // From here on a log text is expected and no message, so the id and image columns are only
        // filled in and not compared.
        QTest::newRow("no banner")
            << fault << "No Banner in announcement message received" << qint64(0) << QString();
        fault.body = reply(banner, QString());
        QTest::newRow("no announcement")
            << fault << "No Announcement in announcement message received" << qint64(0)
            << QString();
        const QList<QPair<QString, QString>> members { { "bid", "banner" }, { "btext", "banner" },
            { "btimeout", "banner" }, { "aid", "announcement" }, { "atitle", "announcement" },
            { "aimg", "announcement" }, { "atext", "announcement" },
            { "atimeout", "announcement" } };
        for (const auto &[member, part] : members) {
            // Starts from an empty fault, since the body or omission of the row before would
            // otherwise carry over. For "bid" in "banner" the fake leaves out "banner.bid" and the
            // log must say "No bid in announcement message (in banner) received".
            fault = {};
            fault.omit = QStringList { part + "." + member };
            QTest::addRow("no %s", qPrintable(member))
                << fault
                << QString("No %1 in announcement message (in %2) received").arg(member, part)
                << qint64(0) << QString();
        }
        fault = {};
        fault.notJson = true;
        // A reply that isn't JSON is expected to end in the same complaint as one without a
        // banner.
        QTest::newRow("not JSON") << fault << "No Banner in announcement message received"
                                  << qint64(0) << QString();
        fault = {};
        // One more than the limit, so a limit checked even slightly too loosely shows up.
        fault.oversize = int(AdvertisementsLoader::maxResponseBytes) + 1;
        QTest::newRow("over the size limit")
            << fault << "Check advertisement through API failed" << qint64(0) << QString();
        fault = {};
        fault.status = 401;
        QTest::newRow("refused") << fault << "Check advertisement through API failed" << qint64(0)
                                 << QString();
    }

    void handlesTheReply()
    {
        QFETCH(ProviderFault, fault);
        QFETCH(QString, message);
        QFETCH(qint64, bannerId);
        QFETCH(QString, image);

        QVERIFY(m_web->provider().setFault(path, fault));
        AdvertisementFrontend frontend;
        const QSharedPointer<ConnectionParameters> parameters = makeNullConnectionParameters();
        AdvertisementsLoader loader(m_web->manager(), &frontend, parameters);
        // Has to exist before the check runs, or the lines it looks for could be missed.
        LogCapture log;
        QVERIFY(QMetaObject::invokeMethod(&loader, "checkAdvertisements"));
        if (message.isEmpty()) {
            QTRY_COMPARE(frontend.calls.size(), 1);
            // The frontend must get the very parameters the loader was built with, not just equal
            // ones.
            QCOMPARE(frontend.parameters[0], parameters);
            const QJsonObject json = frontend.calls[0].json;
            // The id has to be a JSON string: toString() gives an empty string for a number, which
            // would not equal "7".
            QCOMPARE(json["banner"].toObject()["id"].toString(), QString::number(bannerId));
            QCOMPARE(json["announcement"].toObject()["image-base64"].toString(), image);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(log.text().contains(message), 20000);
        // Texts starting with "Check" report a failed request. The others complain about a reply's
        // content and come with this second warning.
        if (!message.startsWith("Check"))
            QVERIFY(log.text().contains("Warning: unexpected advertisement received: "));
        // The log line alone doesn't prove that nothing follows, so a message sent by mistake gets
        // time to arrive.
        QTest::qWait(kelvoran::test::scaled(200));
        QCOMPARE(frontend.calls.size(), 0);
    }

    void identicalRepliesGiveTwoMessages()
    {
        AdvertisementFrontend frontend;
        AdvertisementsLoader loader(m_web->manager(), &frontend, makeNullConnectionParameters());
        for (int check = 1; check <= 2; ++check) {
            QVERIFY(QMetaObject::invokeMethod(&loader, "checkAdvertisements"));
            // Waits for each message before the next check, so the two replies can't overlap.
            QTRY_COMPARE(frontend.calls.size(), check);
        }
        QCOMPARE(frontend.calls[0].json["banner"], frontend.calls[1].json["banner"]);
        // The content is the same, but each message needs an id of its own; a loader that dropped
        // repeats would already have failed in the loop.
        QVERIFY(frontend.calls[0].id != frontend.calls[1].id);
    }

private:
    std::unique_ptr<TrustedWebLab> m_web;
};

KELVORAN_ROOT_TEST_MAIN(TestAnnouncements)

#include "tst_announcements.moc"
