// The record a WireGuard tunnel is configured from: parsed from a setup
// service's reply, or taken from the user's own configuration file.

#include "model/WireGuardConfig.h"
#include "tunnels/wireguard/WireGuardApiDirectCallback.h"
#include "tunnels/wireguard/WireGuardSetupConfig.h"

#include "RecordingCallbacks.h"
#include "TestMain.h"

#include <QJsonDocument>

namespace {

// Every row of fromJson_data() starts from this reply and spoils one thing in it. The key is
// padded with a blank on both sides, while the "complete" row expects it without them, so the
// trimming is checked along the way.
QJsonObject completeReply()
{
    return QJsonDocument::fromJson(
        R"({"server_public_key": " GLoxZHniTqsvP69Bu3YxfhjJB6pDc6aiDfPG93GzqEQ= ",
        "client_ipv4": "203.0.113.140/24", "dns": ["203.0.113.129"], "routes": "0.0.0.0/0",
        "server_ipv4": "203.0.113.129/24", "vpn_server_address": "198.51.100.10",
        "vpn_server_port": 51820})")
        .object();
}

// A null address has an empty text, so one that slipped into a list would show as an empty item
// between two commas.
QStringList addresses(const QList<QHostAddress> &list)
{
    QStringList texts;
    for (const QHostAddress &address : list)
        texts.append(address.toString());
    return texts;
}

// Every field of a record as one line each, so a table can compare all of them.
QStringList fields(const WireGuardSetupConfig &config)
{
    QStringList prefixes;
    for (int length : config.allowedPrefixLengths())
        prefixes.append(QString::number(length));
    return { "key " + config.serverPublicKey(), "preshared " + config.presharedKey(),
        "client " + config.clientAddress().toString() + " " + config.clientNetmask().toString(),
        "gateway " + config.gateway().toString(),
        "server " + config.serverAddress() + " " + QString::number(config.serverPort()),
        "dns " + addresses(config.dnsServers()).join(','),
        "allowed " + addresses(config.allowedIps()).join(',') + " " + prefixes.join(','),
        "error " + config.error() };
}

} // namespace

class WireGuardSetupConfigTest : public QObject {
    Q_OBJECT

private slots:
    // A reply missing a member, or with one the tunnel cannot use, gives a
    // record that says so; nothing of it may configure a link.
    void fromJson_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        // An empty text means the reply must be accepted; it also decides which comparison
        // fromJson() makes.
        QTest::addColumn<QString>("error");
        // Compared only for complete records.
        QTest::addColumn<QStringList>("expected");

        // The lines stand in the order fields() returns them. Later rows overwrite single ones by
        // index: 2 is the client, 4 the server and 5 the name servers.
        const QStringList complete { "key GLoxZHniTqsvP69Bu3YxfhjJB6pDc6aiDfPG93GzqEQ=",
            "preshared ", "client 203.0.113.140 255.255.255.0", "gateway 203.0.113.129",
            "server 198.51.100.10 51820", "dns 203.0.113.129", "allowed 0.0.0.0 0", "error " };
        QTest::newRow("complete") << completeReply() << QString() << complete;

        // Each missing member in the order they are checked: with every
        // member before it present, and every one after it absent too.
        const QStringList order { "server_public_key", "client_ipv4", "dns", "routes",
            "server_ipv4", "vpn_server_address", "vpn_server_port" };
        // Matched to the members above by position. The messages use names of their own: a missing
        // "server_ipv4" is reported as "Server Gateway", but a malformed one as "Gateway IP".
        const QStringList texts { "Server Public Key", "Client IP", "DNS", "Routes",
            "Server Gateway", "Server IP", "Server Port" };
        for (int missing = 0; missing < order.size(); ++missing) {
            QJsonObject reply = completeReply();
            // Removal starts at the missing member itself: for "dns" (index 2) only the key and
            // the client address stay. Five members are then absent, and the error must name the
            // first of them.
            for (int later = missing; later < order.size(); ++later)
                reply.remove(order.at(later));
            QTest::addRow("without %s", qPrintable(order.at(missing)))
                << reply << texts.at(missing) + " missing in Response" << QStringList();
        }
        // Text that does not parse gives a null document, whose object is empty, so the check of
        // the first member is the one that fails.
        QTest::newRow("not JSON") << QJsonDocument::fromJson("<html>").object()
                                  << "Server Public Key missing in Response" << QStringList();

        // Inserting under a key that exists replaces its value, so the other members stay valid
        // and the error can only come from this one.
        const auto with = [](const QString &key, const QJsonValue &value) {
            QJsonObject reply = completeReply();
            reply.insert(key, value);
            return reply;
        };
        QTest::newRow("client address without prefix")
            << with("client_ipv4", "203.0.113.140") << "Client IP is not correct 203.0.113.140"
            << QStringList();
        // Taking just the first two parts around the slash would accept this as a /24.
        QTest::newRow("client address with two prefixes")
            << with("client_ipv4", "203.0.113.140/24/8")
            << "Client IP is not correct 203.0.113.140/24/8" << QStringList();
        QTest::newRow("gateway without prefix")
            << with("server_ipv4", "203.0.113.129") << "Gateway IP is not correct 203.0.113.129"
            << QStringList();
        QTest::newRow("routes as an array") << with("routes", QJsonArray { "0.0.0.0/0" })
                                            << "Route IP is not correct " << QStringList();
        // A prefix that is no number from 0 to 32 would become a clamped
        // mask or route, not the one the server meant.
        for (const QString prefix : { "33", "-1", "", "twenty", "+8", " 24" }) {
            // QString::toInt() alone would read "+8" as 8 and " 24" as 24, so these two need a
            // stricter check than a range.
            QTest::addRow("client prefix \"%s\"", qPrintable(prefix))
                << with("client_ipv4", "203.0.113.140/" + prefix)
                << "Client IP is not correct 203.0.113.140/" + prefix << QStringList();
            // The same prefixes again for the route, whose message has its own name; the client
            // address is valid here, so its earlier check passes.
            QTest::addRow("route prefix \"%s\"", qPrintable(prefix))
                << with("routes", "0.0.0.0/" + prefix)
                << "Route IP is not correct 0.0.0.0/" + prefix << QStringList();
        }

        QStringList expected = complete;
        // 32 is the highest prefix accepted, next to the refused 33, and gives a mask with all
        // bits set.
        expected[2] = "client 203.0.113.140 255.255.255.255";
        QTest::newRow("prefix 32")
            << with("client_ipv4", "203.0.113.140/32") << QString() << expected;
        expected = complete;
        // The word is left out of the list without making the record invalid; only the name server
        // before it remains.
        expected[5] = "dns 203.0.113.129";
        QTest::newRow("a name server and a word")
            << with("dns", QJsonArray { "203.0.113.129", "resolver" }) << QString() << expected;
        // An empty array is a member that is present, so it does not count as "DNS missing".
        expected[5] = "dns ";
        QTest::newRow("no name server") << with("dns", QJsonArray {}) << QString() << expected;
        // Starts again from the complete record, so that the emptied name server line does not
        // carry over.
        expected = complete;
        expected[4] = "server 198.51.100.10 0";
        QTest::newRow("port as a string")
            << with("vpn_server_port", "51820") << QString() << expected;
        // An address in any other form than four decimal numbers would be
        // null or another one ("010.0.0.1" is 8.0.0.1).
        const QList<QPair<QString, QString>> members { { "client_ipv4", "Client IP" },
            { "server_ipv4", "Gateway IP" }, { "routes", "Route IP" } };
        for (const auto &[member, name] : members) {
            for (const QString address :
                { "10..80.2", "010.0.0.1", "10.1", "gateway", "2001:db8::1" }) {
                // /24 is a valid prefix for all three members, which leaves the address as the
                // only reason for the refusal.
                const QString text = address + "/24";
                QTest::addRow("%s %s", qPrintable(member), qPrintable(text))
                    << with(member, text) << name + " is not correct " + text << QStringList();
            }
        }
        expected = complete;
        expected[5] = "dns 2001:db8::53,203.0.113.129";
        QTest::newRow("name servers in other forms")
            << with("dns", QJsonArray { "010.0.0.1", "2001:db8::53", "10.1", "203.0.113.129" })
            << QString() << expected;
    }

    void fromJson()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(QString, error);
        QFETCH(QStringList, expected);

        const WireGuardSetupConfig config = WireGuardSetupConfig::fromJson(reply);
        QCOMPARE(config.error(), error);
        // hasError() has to agree with the text, as callers may ask for either.
        QCOMPARE(config.hasError(), !error.isEmpty());
        // A refused reply must equal a record built from the error alone. With a bad route prefix,
        // for example, the key and the client address were valid, yet neither may be left in the
        // record.
        if (error.isEmpty())
            QCOMPARE(fields(config), expected);
        else
            QCOMPARE(fields(config), fields(WireGuardSetupConfig(error)));
    }

    // The user's own file answers every setup at once, before the call
    // returns, as often as asked; nothing else does anything.
    void directCallback_data()
    {
        QTest::addColumn<WireGuardConfig>("config");
        QTest::addColumn<QStringList>("expected");

        // The directory macro is joined to "/" by the compiler, so it has to be a string literal.
        const auto file = [](const QString &name) {
            return WireGuardConfig(
                "XX", name, QFileInfo(QStringLiteral(KELVORAN_FIXTURES_DIR "/") + name));
        };
        // The client's own address stands as the gateway.
        QTest::newRow("typical")
            << file("wireguard-typical.conf")
            << QStringList { "key GLoxZHniTqsvP69Bu3YxfhjJB6pDc6aiDfPG93GzqEQ=", "preshared ",
                   "client 192.0.2.2 255.255.255.255", "gateway 192.0.2.2",
                   "server vpn.example.net 51820", "dns 192.0.2.1,192.0.2.3",
                   "allowed 0.0.0.0,:: 0,0", "error " };
        QTest::newRow("preshared key, several routes, another port")
            << file("wireguard-preshared-several-routes.conf")
            << QStringList { "key GLoxZHniTqsvP69Bu3YxfhjJB6pDc6aiDfPG93GzqEQ=",
                   "preshared iL+wOiVP3+QXFfkKgaOnSUQDGj6Dg42ROFSfHbfZB3U=",
                   "client 192.0.2.34 255.255.255.224", "gateway 192.0.2.34",
                   "server 203.0.113.9 51821", "dns 192.0.2.1,2001:db8::53",
                   "allowed 198.51.100.0,0.0.0.0,2001:db8:: 24,1,32", "error " };
        // Even a configuration with nothing in it is answered with success and no error; the port
        // then is 51820.
        QTest::newRow("no server")
            << WireGuardConfig()
            << QStringList { "key ", "preshared ", "client  0.0.0.0", "gateway ", "server  51820",
                   "dns ", "allowed  ", "error " };
    }

    void directCallback()
    {
        QFETCH(WireGuardConfig, config);
        QFETCH(QStringList, expected);

        RecordingCallbacks callbacks;
        WireGuardApiDirectCallback api(config, &callbacks);
        // Host and port differ from those of the files on purpose: no expected record contains
        // them, so the server can only come from the configuration.
        api.setHost("198.51.100.10");
        api.setPort(1443);
        api.reAuthConnect("key", "user", "password");
        QCOMPARE(callbacks.calls, QStringList());
        // Nothing to wait for: the tunnel ends at once.
        api.tearDownConnection("key");
        QCOMPARE(callbacks.calls, QStringList { "onTeardownResponse" });
        // Emptied so that the comparisons below count the setup answers alone.
        callbacks.calls.clear();
        api.setupConnection("key", "user", "password");
        QCOMPARE(callbacks.calls, QStringList { "onSetupSuccess" });
        // Empty credentials get the same answer as the filled ones above, since the record does
        // not depend on them.
        api.setupConnectionForceDynamicIp(QString(), QString(), QString());
        QCOMPARE(callbacks.calls, QStringList({ "onSetupSuccess", "onSetupSuccess" }));
        // A second setup must deliver the same record as the first, so nothing may be used up by
        // answering.
        for (const WireGuardSetupConfig &delivered : callbacks.configs)
            QCOMPARE(fields(delivered), expected);
    }
};

KELVORAN_TEST_MAIN(WireGuardSetupConfigTest)
#include "tst_wireguardsetupconfig.moc"
