// Every check of a value that a pattern decides must take the whole text: a
// pattern anchored with "$" also matches before a final line feed, and the
// line feed would then reach a configuration file or a command line.

#include "TestMain.h"
#include "base/isIpv6Address.h"
#include "base/isValidLinkName.h"
#include "commandline/KelvoranCommandLineParser.h"
#include "os/linux/IpArguments.h"
#include "serverlist/DedicatedIp.h"
#include "serverlist/KelvoranApiException.h"
#include "settings/BackendSettings.h"
#include "settings/isPlainIpAddress.h"
#include "web/SemanticVersion.h"
#include "wstunnel/WsTunnelClient.h"

#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// Runs a table of valid texts through validators from several modules, then again with a line end
// appended. Each row pairs a Check with a text; accepts switches on the Check, calls the
// production function and reduces its answer to a bool. A new validator needs a value here, a case
// in accepts and a row.
enum class Check {
    LinkName,
    ProxyAddress,
    ProxyPort,
    CommandLinePort,
    IpLinkType,
    DedicatedAddress,
    DedicatedServer,
    Ipv6Address,
    NameServer,
    WsTunnelForward,
    ProgramVersion,
};

// Only KelvoranApiException counts as a refusal; another exception escapes and fails the test
// instead of passing for one.
bool parses(const QJsonObject &entry)
{
    try {
        parseDedicatedIp(entry);
        return true;
    } catch (const KelvoranApiException &) {
        return false;
    }
}

bool accepts(Check check, const QString &text)
{
    // Made anew on each call, so a stored address or port cannot affect the next check. Declared
    // before the settings, the directory outlives them.
    QTemporaryDir directory;
    BackendSettings settings(directory.filePath(QStringLiteral("settings.conf")));
    quint16 port = 0;
    switch (check) {
    case Check::LinkName:
        return isValidLinkName(text);
    case Check::ProxyAddress:
        return settings.setProxyCustomAddress(text);
    case Check::ProxyPort:
        return settings.setProxyCustomPort(text);
    case Check::CommandLinePort:
        return KelvoranCommandLineParser::readPort(text, &port);
    case Check::IpLinkType:
        return IpArguments::isLinkType(text);
    case Check::DedicatedAddress:
        // The other field stays fixed, so between the runs of a row only the tested text can
        // change the answer.
        return parses({ { "Dedicated", text }, { "server", "192.0.2.1" } });
    case Check::DedicatedServer:
        return parses({ { "Dedicated", "198.51.100.7" }, { "server", text } });
    case Check::Ipv6Address:
        return isIpv6Address(text);
    case Check::NameServer:
        return isPlainIpAddress(text);
    case Check::WsTunnelForward:
        return WsTunnelClient::parseForward(text).has_value();
    case Check::ProgramVersion:
        // A result equal to the default version counts as refused, so a row's text must parse to
        // something else.
        return SemanticVersion::fromString(text) != SemanticVersion();
    }
    return false;
}

} // namespace

// Lets QtTest store a Check in the data table; the macro has to stand outside the namespace.
Q_DECLARE_METATYPE(Check)

class WholeMatchTest : public QObject {
    Q_OBJECT

private slots:
    void lineEndsAreRefused_data()
    {
        // The column names must match the variable names in QFETCH.
        QTest::addColumn<Check>("check");
        QTest::addColumn<QString>("valid");

        QTest::newRow("link name") << Check::LinkName << "wg0";
        QTest::newRow("proxy host name") << Check::ProxyAddress << "proxy.example";
        QTest::newRow("proxy address") << Check::ProxyAddress << "203.0.113.9";
        QTest::newRow("proxy port") << Check::ProxyPort << "3128";
        QTest::newRow("command line port") << Check::CommandLinePort << "443";
        QTest::newRow("ip link type") << Check::IpLinkType << "wireguard";
        QTest::newRow("dedicated address") << Check::DedicatedAddress << "203.0.113.9";
        QTest::newRow("dedicated server name") << Check::DedicatedServer << "vpn.example";
        QTest::newRow("dedicated server address") << Check::DedicatedServer << "2001:db8::9";
        QTest::newRow("IPv6 address") << Check::Ipv6Address << "2001:db8::53";
        QTest::newRow("name server") << Check::NameServer << "198.51.100.53";
        QTest::newRow("WebSocket tunnel forward")
            << Check::WsTunnelForward << "tcp://12345:127.0.0.1:443";
        // Here the line end follows the "5" of the option, in the row above the port 443.
        QTest::newRow("WebSocket tunnel forward with a time-out")
            << Check::WsTunnelForward << "udp://12345:127.0.0.1:1194?timeout_sec=5";
        QTest::newRow("program version") << Check::ProgramVersion << "v1.2.3-rc.1+b7";
    }

    void lineEndsAreRefused()
    {
        QFETCH(Check, check);
        QFETCH(QString, valid);

        // Without this, a validator that refuses everything would pass.
        QVERIFY(accepts(check, valid));
        // For "wg0" this tries "wg0\n", then "wg0\r\n"; a failure prints the accepted ending in
        // hex, "0a" or "0d0a", and ends the row.
        for (const QString &end : { QStringLiteral("\n"), QStringLiteral("\r\n") })
            QVERIFY2(!accepts(check, valid + end), qPrintable(end.toUtf8().toHex()));
    }
};

KELVORAN_TEST_MAIN(WholeMatchTest)
#include "tst_wholematch.moc"
