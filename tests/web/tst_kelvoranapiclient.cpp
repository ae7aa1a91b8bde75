/*
 * Runs the account query of KelvoranAPIClient against a local provider lab and checks what was
 * sent, how often, and what the reply left in the settings, the log and the logo file. One lab
 * serves the whole run, while init() gives each row a new client, cleared faults, known
 * credentials and no stored account data. A row then sets its fault or stored state, attaches an
 * Outcome before it starts the query, and waits until one end signal has arrived. The lab's
 * request list carries over from row to row, so tests take a count first and compare differences.
 */
#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "TemporaryHome.h"
#include "TestMain.h"
#include "TransportLab.h"
#include "model/CountryCode.h"
#include "serverlist/DedicatedIp.h"
#include "serverlist/StoredServerSites.h"
#include "settings/BackendSettings.h"
#include "web/KelvoranAPIClient.h"
#include "web/VpnCredentials.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <memory>

using kelvoran::test::LogCapture;
using kelvoran::test::NetworkLab;
using kelvoran::test::ProviderFault;
using kelvoran::test::ProviderLab;
using kelvoran::test::ProviderRequest;
using kelvoran::test::ProviderSettings;
using kelvoran::test::TemporaryHome;
using kelvoran::test::TransportLab;
using kelvoran::test::TrustedWebLab;

// Lets a ProviderFault travel in a QTest data column and come back through QFETCH. The macro has
// to stand outside the unnamed namespace and before the first use of the type in a template.
Q_DECLARE_METATYPE(ProviderFault)

namespace {

const QString accountPath = QStringLiteral("/queryuser.php");
const QString logoPath = QStringLiteral("/logo.png");
const QString version = QStringLiteral("v2.5.7-build.41.3+g3fa91c0");
// Every character that means something in a form body.
const QString user = QString::fromUtf8("kel&v=ran+lab é%41");
// The expected body holds only the MD5 digest of this text, taken over its UTF-8 bytes, so the ö
// counts as two bytes there.
const QString password = QString::fromUtf8("pa&ss=wörd +");
const QString token = QStringLiteral("lab-token-5d1c9e0b");
const QString replyKey = QStringLiteral("6JCh4KL970mF+a0r3AysvHYXaUZfxf1oXXWK0SLTTl4=");
// Differs from replyKey so that completeReply() can tell a key that was kept from one that the
// reply brought.
const QString storedKey = QStringLiteral("yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=");
// Stored before a query: one the reply refreshes, one it does not name.
const QString refreshedIp = QStringLiteral("203.0.113.40");
const QString keptIp = QStringLiteral("203.0.113.41");
const QString newIp = QStringLiteral("198.51.100.11");

QByteArray md5Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// Builds one element of the reply's "ips" array. Ports are texts, and the address appears under
// both "Dedicated" and "server". Tests also pass the result through parseDedicatedIp() to make
// sites that are stored before a query.
QJsonObject dedicated(const QString &ip, const QString &port, const QString &protocol,
    const QString &tunnelTypes, const QString &key = QString())
{
    QJsonObject entry { { "Dedicated", ip }, { "server", ip }, { "port", port },
        { "protocol", protocol }, { "type", "dedicated" }, { "tunnel-type", tunnelTypes },
        { "wireguard-port", "1443" } };
    // A null key leaves the element out altogether, which is how the refreshed site arrives
    // without one. An empty but non-null string would still be inserted.
    if (!key.isNull())
        entry.insert("wireguard-privatekey", key);
    return entry;
}

// The account of the lab's account API: a user name that needs encoding, two
// elements for one address, an element the parser refuses, a refreshed site
// without key and a due date that is no date.
ProviderSettings accountSettings()
{
    // Also the source of the altered replies in the data functions, which change one element of
    // this account and keep the rest complete.
    ProviderSettings settings = ProviderSettings::testValues();
    settings.user = user;
    settings.password = password;
    settings.account = QJsonObject {
        { "logo", ProviderLab::url(logoPath) },
        { "security-token", token },
        { "ips",
            QJsonArray { dedicated(newIp, "1194", "UDP", "OpenVPN", replyKey),
                dedicated(newIp, "1194", "UDP", "WireGuard"),
                dedicated("198.51.100.300", "1194", "UDP", "OpenVPN"),
                dedicated(refreshedIp, "443", "TCP", "OpenVPN WireGuard") } },
        { "nextduedate", "2024-13-40" },
    };
    return settings;
}

// Standard form decoding, as the service reads a body: every field in order.
QList<QPair<QString, QString>> formFields(const QByteArray &body)
{
    QList<QPair<QString, QString>> fields;
    // Splitting comes before decoding, so an encoded & or = inside a value cannot cut a field in
    // two: "username=a%26b+c" gives the name "username" and the value "a&b c".
    for (const QByteArray &pair : body.split('&')) {
        const int equals = pair.indexOf('=');
        // The plus signs become blanks before the percent codes are decoded. In the other order a
        // real plus, sent as %2B, would turn into a blank as well.
        const auto decode = [](QByteArray text) {
            return QString::fromUtf8(QByteArray::fromPercentEncoding(text.replace('+', ' ')));
        };
        fields.append(
            { decode(pair.left(equals)), decode(equals < 0 ? "" : pair.mid(equals + 1)) });
    }
    return fields;
}

QByteArray readFile(const QString &path)
{
    return TemporaryHome::readFile(path);
}

// What one query led to.
struct Outcome {
    // The spies record only what is emitted after they are connected, so an Outcome has to exist
    // before queryConfiguration() is called.
    explicit Outcome(KelvoranAPIClient *client)
        : downloaded(client, &KelvoranAPIClient::newUserConfigurationDownloaded),
          received(client, &KelvoranAPIClient::configurationReceived),
          notDownloaded(client, &KelvoranAPIClient::configurationNotDownloaded),
          authFailed(client, &KelvoranAPIClient::authFailed),
          logo(client, &KelvoranAPIClient::logoImageRefreshed)
    {
    }

    // Counts the signals that finish a query. The received and logo spies stay out, because those
    // signals accompany a download and do not end it.
    int ends() const { return downloaded.size() + notDownloaded.size() + authFailed.size(); }
    // "downloaded", "not downloaded: <text>", "auth failed: <text>".
    QString end() const
    {
        // Each check asks for exactly one signal, so two downloads read as "2 ends" and none as "0
        // ends". One download plus one failure would still read as "downloaded", which is why
        // tests wait for ends() to be 1 as well.
        if (downloaded.size() == 1)
            return QStringLiteral("downloaded");
        if (notDownloaded.size() == 1)
            return "not downloaded: " + notDownloaded[0][0].toString();
        if (authFailed.size() == 1)
            return "auth failed: " + authFailed[0][0].toString();
        return QStringLiteral("%1 ends").arg(ends());
    }

    QSignalSpy downloaded;
    QSignalSpy received;
    QSignalSpy notDownloaded;
    QSignalSpy authFailed;
    QSignalSpy logo;
};

} // namespace

// The account query against the provider lab's account API: the request, the
// retries, and what a reply changes in the settings and the logo file.
class TestKelvoranAPIClient : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        m_web = std::make_unique<TrustedWebLab>(accountSettings());
        QVERIFY2(m_web->isUp(), qPrintable(m_web->failure()));
    }

    void cleanupTestCase()
    {
        m_web.reset();
        clearVpnCredentials();
    }

    void init()
    {
        // m_web stays null if initTestCase() leaves before creating the lab, and both the fault
        // reset and the new client need it.
        if (!m_web)
            return;
        // Faults live in the shared lab, so one set by the previous row would otherwise hit this
        // row too.
        QVERIFY(m_web->provider().clearFaults());
        storeVpnCredentials(user, password);
        {
            BackendSettings settings;
            settings.setSecurityToken(QString());
            setDedicatedIps(settings, {});
            settings.removeNextDueDate();
            settings.removeConfigDownloadDate();
        }
        const QString logo = whiteLabelLogoFile().absoluteFilePath();
        // The path may hold a file or, after the "logo file not writable" row, a directory.
        // QFile::remove() deals with the first and removeRecursively() with the second.
        QFile::remove(logo);
        QDir(logo).removeRecursively();
        // A new client for each row also drops the short timeout that retries() sets.
        m_client = std::make_unique<KelvoranAPIClient>(
            ProviderLab::url(accountPath), m_web->manager(), "KelvoranDesktop", version);
    }

    void cleanup()
    {
        m_client.reset();
        // Deferred deletions normally wait for an event loop. Delivering them here, after the
        // client is gone, keeps objects released with deleteLater() from living on into the next
        // row.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void request_data()
    {
        QTest::addColumn<QString>("username"); // null: none stored
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("end");

        QTest::newRow("user name that needs encoding") << user << password << "downloaded";
        // Without a key the service answers 401, which is not retried.
        QTest::newRow("empty password") << user << QString("") << "auth failed: ";
        // The end is compared as a whole text, so "auth failed: " with nothing behind it requires
        // authFailed to carry an empty message.
        QTest::newRow("no credentials") << QString() << QString() << "auth failed: ";
    }

    // The service accepts only the key over the decoded user name and
    // password digest: a complete download shows it read all three fields.
    void request()
    {
        QFETCH(QString, username);
        QFETCH(QString, secret);
        QFETCH(QString, end);

        // init() has already stored the default credentials, so the row without any must clear
        // them. An empty password is not null and is stored as it is.
        if (username.isNull())
            clearVpnCredentials();
        else
            storeVpnCredentials(username, secret);
        Outcome outcome(m_client.get());
        LogCapture log;
        // The lab still lists the requests of earlier rows; mid(before) below cuts them off.
        const int before = m_web->provider().requests(accountPath).size();
        m_client->queryConfiguration();
        QTRY_COMPARE_WITH_TIMEOUT(outcome.ends(), 1, 30000);
        QCOMPARE(outcome.end(), end);
        // The requests are counted after this, so a retry sent after the end signal would also
        // show up and break the count of one.
        QVERIFY(m_web->transport().settle());

        const QList<ProviderRequest> requests = m_web->provider().requests(accountPath).mid(before);
        QCOMPARE(requests.size(), 1);
        const ProviderRequest &sent = requests[0];
        QCOMPARE(sent.method, "POST");
        QCOMPARE(sent.header("X-PROGRAM-NAME"), "KelvoranDesktop");
        QCOMPARE(sent.header("X-PROGRAM-VERSION"), version.toUtf8());
        QCOMPARE(sent.header("Content-Type"), "application/x-www-form-urlencoded");
        // In both rows that end in "auth failed" the client still sends its POST with the headers,
        // but with an empty body.
        if (end != "downloaded") {
            QCOMPARE(sent.body, QByteArray());
            return;
        }
        const QByteArray digest = md5Hex(password.toUtf8());
        // The key is the digest of the plain user name, the salt and the hexadecimal password
        // digest joined together: for user u, salt s and password p it is md5Hex("u" + "s" +
        // md5Hex("p")). The user name goes in as UTF-8, not in its form-encoded shape.
        const QList<QPair<QString, QString>> expected { { "username", user },
            { "password", QString::fromLatin1(digest) },
            { "key",
                QString::fromLatin1(md5Hex(user.toUtf8()
                    + m_web->provider().settings().accountSalt.toUtf8() + digest)) } };
        // Order and number of fields count as well. The user name ends in a literal %41, which has
        // to be sent as %2541 to decode to itself; sent unencoded it would arrive as the letter A.
        QCOMPARE(formFields(sent.body), expected);
        QVERIFY(log.lines().contains("KelvoranAPIClient/GetConfiguration"));
        for (const QString &secretText : { user, password, QString::fromLatin1(digest), token })
            QVERIFY2(!log.text().contains(secretText), qPrintable(secretText));
    }

    void retries_data()
    {
        QTest::addColumn<ProviderFault>("fault");
        QTest::addColumn<int>("failures"); // then the fault is cleared
        QTest::addColumn<QString>("end");

        ProviderFault fault;
        fault.hang = true;
        QTest::newRow("five failures, then a complete reply") << fault << 5 << "downloaded";
        // Assigning an empty fault resets the fields of the previous row, so each row has just one
        // kind of failure.
        fault = {};
        fault.status = 500;
        QTest::newRow("six failures")
            << fault << 6 << "not downloaded: Configuration download failed";
        fault = {};
        fault.signature = "invalid";
        QTest::newRow("six replies not signed by the provider")
            << fault << 6 << "not downloaded: Configuration download failed";
    }

    void retries()
    {
        QFETCH(ProviderFault, fault);
        QFETCH(int, failures);
        QFETCH(QString, end);

        QVERIFY(m_web->provider().setFault(accountPath, fault));
        // Long enough to clear the fault while the fifth request hangs.
        m_client->setTimeoutMs(3000);
        Outcome outcome(m_client.get());
        const int before = m_web->provider().requests(accountPath).size();
        m_client->queryConfiguration();
        // With four hung requests of 3 seconds each before it, the fifth arrives after about 12 of
        // the 30 seconds allowed.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_web->provider().requests(accountPath).size(), before + failures, 30000);
        // In the row with five failures the fault goes away once the fifth request has arrived, so
        // the sixth gets a complete reply. With six failures it stays in force until the next
        // init().
        if (failures < 6)
            QVERIFY(m_web->provider().setFault(accountPath, {}));
        QTRY_COMPARE_WITH_TIMEOUT(outcome.ends(), 1, 30000);
        QVERIFY(m_web->transport().settle());

        QCOMPARE(outcome.end(), end);
        // The total is the same in every row: five failures and one success, or six failures. A
        // seventh attempt would fail here.
        QCOMPARE(m_web->provider().requests(accountPath).size() - before, 6);
    }

    // Only a complete reply changes what is stored, and all of it: a site
    // keeps where the user put it and its key, a site the reply leaves out
    // stays, and the token is not stored in the clear.
    void completeReply()
    {
        // The stored site differs from the reply's element for the same address: 1194 over UDP
        // against 443 over TCP, and with a key where the reply has none. Port and protocol must
        // therefore change, while country, city and key must survive.
        const KelvoranServerSite refreshed = dedicatedIpToServerSite(
            parseDedicatedIp(dedicated(refreshedIp, "1194", "UDP", "OpenVPN WireGuard", storedKey)),
            "DEU", "Berlin");
        const KelvoranServerSite kept = dedicatedIpToServerSite(
            parseDedicatedIp(dedicated(keptIp, "1194", "UDP", "OpenVPN")), "FRA", "Paris");
        QList<KelvoranServerSite> stored;
        {
            BackendSettings settings;
            setDedicatedIps(settings, { refreshed, kept });
            settings.setNextDueDate(QDate(2030, 1, 31));
            // Reading the list back gives sites that have been through saving and loading once,
            // which is what the untouched one is compared with later.
            stored = dedicatedIps(settings);
        }
        QCOMPARE(stored.size(), 2);

        Outcome outcome(m_client.get());
        LogCapture log;
        const int logos = m_web->provider().requests(logoPath).size();
        m_client->queryConfiguration();
        QTRY_COMPARE_WITH_TIMEOUT(outcome.ends(), 1, 30000);
        QCOMPARE(outcome.end(), "downloaded");
        QCOMPARE(outcome.received.size(), 1);
        // wait() only notices a further emission, so a logo signal that came before this line has
        // to be found through size() first.
        QVERIFY(outcome.logo.size() == 1 || outcome.logo.wait(kelvoran::test::scaled(30000)));
        QTRY_COMPARE(m_web->provider().requests(logoPath).size(), logos + 1);
        QCOMPARE(
            readFile(whiteLabelLogoFile().absoluteFilePath()), m_web->provider().settings().logo);

        // Reads the settings file as plain bytes, because the getters used further down would not
        // show in what form the token and keys were written.
        const QByteArray raw = readFile(BackendSettings().fileName());
        for (const QString &secret : { token, replyKey, storedKey })
            QVERIFY2(!raw.contains(secret.toUtf8()), qPrintable(secret));
        // The date that is no date replaced the stored one rather than removing it.
        QVERIFY(raw.contains("\nnext-due-date="));
        // A separate settings object must give back the token in plain form although the file does
        // not contain it.
        BackendSettings second;
        QCOMPARE(second.securityToken(), token);
        QVERIFY(!second.nextDueDate().isValid());
        QVERIFY(qAbs(second.configDownloadDate().secsTo(QDateTime::currentDateTime())) < 120);

        const QList<KelvoranServerSite> sites = dedicatedIps(second);
        QCOMPARE(sites.size(), 3);
        QCOMPARE(sites[0].dedicatedIp(), refreshedIp);
        QCOMPARE(sites[0].countryCode(), "DEU");
        QCOMPARE(sites[0].city(), "Berlin");
        QCOMPARE(sites[0].dedicatedOpenVpnProtocol(), "TCP");
        QCOMPARE(sites[0].dedicatedOpenVpnPort(), 443);
        QCOMPARE(sites[0].wireGuardKeyData(), storedKey.toUtf8());
        QCOMPARE(sites[1], stored[1]);
        QCOMPARE(sites[2].dedicatedIp(), newIp);
        // The reply's elements name no country, so a new site gets the general one for dedicated
        // addresses.
        QCOMPARE(sites[2].countryCode(), CountryCode::dedicatedIpCountry()->alpha3Code());
        // OpenVPN comes from the first newIp element and WireGuard from the second. The second has
        // no key and must not wipe out the one taken from the first.
        QVERIFY(sites[2].isDedicatedOpenVpnSupported());
        QVERIFY(sites[2].isDedicatedWireGuardSupported());
        QCOMPARE(sites[2].wireGuardKeyData(), replyKey.toUtf8());
        QVERIFY(log.text().contains("Warning, dedicated server could not be parsed properly. "
                                    "Error: Dedicated IP not found"));
        for (const QString &secret : { user, password, token, replyKey, storedKey })
            QVERIFY2(!log.text().contains(secret), qPrintable(secret));

        // Within 12 hours only a connect queries again.
        const int queries = m_web->provider().requests(accountPath).size();
        // The complete reply has just stored the download date, so this call must log its line and
        // leave the request count as it was. The direct call after it ignores the date and sends
        // one more request.
        m_client->queryConfigurationIfDue();
        QVERIFY(log.lines().contains("User has latest config"));
        QVERIFY(m_web->transport().settle());
        QCOMPARE(m_web->provider().requests(accountPath).size(), queries);
        m_client->queryConfiguration();
        QTRY_COMPARE_WITH_TIMEOUT(outcome.downloaded.size(), 2, 30000);
        QCOMPARE(m_web->provider().requests(accountPath).size(), queries + 1);
    }

    void replyThatChangesNothing_data()
    {
        QTest::addColumn<ProviderFault>("fault");
        QTest::addColumn<QString>("end");

        const QString parseFailed = "not downloaded: Configuration parse failed";
        ProviderFault fault;
        fault.notJson = true;
        QTest::newRow("not JSON") << fault << parseFailed;
        fault = {};
        // The account inside the brackets is complete, so the array around it is the only reason
        // for the refusal.
        fault.body = "[" + QJsonDocument(accountSettings().account).toJson() + "]";
        QTest::newRow("an array") << fault << parseFailed;
        for (const char *key : { "logo", "security-token", "ips", "nextduedate" }) {
            fault = {};
            fault.omit = QStringList { key };
            QTest::newRow(qPrintable(QString("without %1").arg(key))) << fault << parseFailed;
        }
        QJsonObject reply = accountSettings().account;
        // Puts a JSON null in place of the token. The element is present here, unlike in the
        // "without security-token" row.
        reply.insert("security-token", QJsonValue());
        fault = {};
        fault.body = QJsonDocument(reply).toJson();
        QTest::newRow("token not a text") << fault << parseFailed;
        // Starts from the complete account again, so the null token of the previous row is gone.
        // The "error" element alone must outweigh the valid data around it, and the message
        // expected is the client's, not the text in the reply.
        reply = accountSettings().account;
        reply.insert("error", "Invalid username or password");
        fault.body = QJsonDocument(reply).toJson();
        QTest::newRow("error") << fault << "auth failed: Credentials are incorrect!";
    }

    void replyThatChangesNothing()
    {
        QFETCH(ProviderFault, fault);
        QFETCH(QString, end);

        {
            // The stored values differ from those in the reply, so a partial takeover would show.
            // The download date lies two days back, which makes even a renewed date visible in the
            // file.
            BackendSettings settings;
            settings.setSecurityToken("stored-token");
            setDedicatedIps(settings,
                { dedicatedIpToServerSite(
                    parseDedicatedIp(dedicated(refreshedIp, "1194", "UDP", "OpenVPN", storedKey)),
                    "DEU", "Berlin") });
            settings.setNextDueDate(QDate(2030, 1, 31));
            settings.setConfigDownloadDate(QDateTime::currentDateTime().addDays(-2));
        }
        const QString settingsFile = BackendSettings().fileName();
        const QString logo = whiteLabelLogoFile().absoluteFilePath();
        QFile file(logo);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old logo");
        file.close();
        // Taken after the last change made by the test and compared byte for byte later, so it
        // covers settings that have no check of their own.
        const QByteArray before = readFile(settingsFile);

        QVERIFY(m_web->provider().setFault(accountPath, fault));
        Outcome outcome(m_client.get());
        const int logos = m_web->provider().requests(logoPath).size();
        m_client->queryConfiguration();
        QTRY_COMPARE_WITH_TIMEOUT(outcome.ends(), 1, 30000);
        QVERIFY(m_web->transport().settle());

        QCOMPARE(outcome.end(), end);
        QCOMPARE(outcome.received.size(), 0);
        QCOMPARE(readFile(settingsFile), before);
        QCOMPARE(readFile(logo), QByteArray("old logo"));
        // settle() asked for the logo itself.
        QCOMPARE(m_web->provider().requests(logoPath).size() - 1, logos);
        QCOMPARE(BackendSettings().securityToken(), "stored-token");
    }

    void logo_data()
    {
        QTest::addColumn<ProviderFault>("accountFault");
        QTest::addColumn<ProviderFault>("logoFault");
        QTest::addColumn<bool>("directoryInTheWay");
        QTest::addColumn<int>("logoRequests");
        QTest::addColumn<QByteArray>("file"); // afterwards; "served": what the service serves

        const ProviderFault none;
        QJsonObject reply = accountSettings().account;
        // The element is present but empty, so the reply counts as complete: the query succeeds,
        // no logo is requested and the old file stays.
        reply.insert("logo", "");
        ProviderFault emptyLogo;
        emptyLogo.body = QJsonDocument(reply).toJson();
        QTest::newRow("empty logo") << emptyLogo << none << false << 0 << QByteArray("old logo");
        QTest::newRow("new logo") << none << none << false << 1 << QByteArray("served");
        ProviderFault fault;
        fault.signature = "invalid";
        QTest::newRow("logo not signed by the provider")
            << none << fault << false << 6 << QByteArray("old logo");
        fault = {};
        // One byte above the limit. The refused logo is requested six times, like a failing
        // account query, while the row below it, at exactly 10,000,000 bytes, is accepted on the
        // first request.
        fault.oversize = 10000001;
        QTest::newRow("logo above 10,000,000 bytes")
            << none << fault << false << 6 << QByteArray("old logo");
        fault.oversize = 10000000;
        QTest::newRow("logo of 10,000,000 bytes")
            << none << fault << false << 1 << QByteArray("10000000 bytes");
        // The download itself succeeds and only saving fails, so there is one request and no
        // retry. The empty last column is not compared with anything in this row.
        QTest::newRow("logo file not writable") << none << none << true << 1 << QByteArray();
    }

    void logo()
    {
        QFETCH(ProviderFault, accountFault);
        QFETCH(ProviderFault, logoFault);
        QFETCH(bool, directoryInTheWay);
        QFETCH(int, logoRequests);
        QFETCH(QByteArray, file);

        const QString path = whiteLabelLogoFile().absoluteFilePath();
        if (directoryInTheWay) {
            // A directory at the logo's own path keeps the client from opening a file there for
            // writing.
            QVERIFY(QDir().mkpath(path));
        } else {
            // The file object ends with this block, which closes it and puts the old content on
            // disk before the query starts.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old logo");
        }
        QVERIFY(m_web->provider().setFault(accountPath, accountFault));
        QVERIFY(m_web->provider().setFault(logoPath, logoFault));
        Outcome outcome(m_client.get());
        LogCapture log;
        const int before = m_web->provider().requests(logoPath).size();
        m_client->queryConfiguration();
        // The query ends as "downloaded" in every row, whatever becomes of the logo, so the logo's
        // result needs a wait of its own.
        QTRY_COMPARE_WITH_TIMEOUT(outcome.ends(), 1, 30000);
        QCOMPARE(outcome.end(), "downloaded");
        const bool refreshed = file == "served" || file.endsWith(" bytes");
        // Each kind of row waits for its own sign that the logo is done: the signal, the write
        // warning, or six logged failures. With no logo request expected there is nothing to wait
        // for.
        if (refreshed)
            QVERIFY(outcome.logo.size() == 1 || outcome.logo.wait(kelvoran::test::scaled(60000)));
        else if (directoryInTheWay)
            QTRY_VERIFY_WITH_TIMEOUT(log.lines().contains("Warning: logo file was not writeable. "
                                                          "New logo could not be saved"),
                30000);
        else if (logoRequests > 0)
            QTRY_COMPARE_WITH_TIMEOUT(
                log.lines().count("KelvoranAPIClient: configuration download failed"), 6, 60000);
        QVERIFY(m_web->transport().settle());

        // settle() asked for the logo itself.
        QCOMPARE(m_web->provider().requests(logoPath).size() - 1 - before, logoRequests);
        // The signal belongs to a replaced file only; a refused or unsaved logo must not announce
        // itself.
        QCOMPARE(outcome.logo.size(), refreshed ? 1 : 0);
        if (file == "served")
            QCOMPARE(readFile(path), m_web->provider().settings().logo);
        else if (file.endsWith(" bytes"))
            QCOMPARE(QFileInfo(path).size(), file.split(' ')[0].toLongLong());
        else if (!directoryInTheWay)
            QCOMPARE(readFile(path), file);
    }

private:
    // Declared before m_client and so destroyed after it, since the client works with the lab's
    // network manager.
    std::unique_ptr<TrustedWebLab> m_web;
    std::unique_ptr<KelvoranAPIClient> m_client;
};

KELVORAN_ROOT_TEST_MAIN(TestKelvoranAPIClient)
#include "tst_kelvoranapiclient.moc"
