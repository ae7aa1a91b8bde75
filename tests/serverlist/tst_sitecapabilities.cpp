/*
 * Checks what a server site record answers about itself: which tunnels it supports, which ciphers,
 * ports and connection ways it offers, and how it is turned into a details object. One
 * configuration directory, filled before the first test, is shared by the whole class, and the
 * helper builders make catalogue or dedicated sites that point at it. The _data functions mostly
 * build finished sites or options as rows, and the test of the same name queries them and compares
 * the answers. Since sites read provider files when asked, a test that rewrites those files has to
 * put them back, and stored settings are removed after each run.
 */
#include "ConfigDirectory.h"
#include "LogCapture.h"
#include "SiteMembers.h"
#include "TestMain.h"
#include "model/ConnectVia.h"
#include "model/ServerSiteDetails.h"
#include "model/TunnelType.h"
#include "serverlist/ServerSiteBuilders.h"
#include "settings/BackendSettings.h"

#include <QFile>
#include <QJsonDocument>
#include <memory>

using kelvoran::test::LogCapture;

// Test columns and QFETCH move values through Qt's meta-type system, so the type has to be
// declared to it. The macro must stand at global scope, outside the anonymous namespace, and ahead
// of the first addColumn that uses the type.
Q_DECLARE_METATYPE(OpenVpnConfigCipher)

namespace {

// A tunnel kind the record has never heard of.
class OtherTunnelType : public TunnelType {
public:
    QString name() const override { return QStringLiteral("Other"); }
};

OpenVpnConfigCipher option(const QString &protocol, int port, const QString &auth,
    const QStringList &ciphers, bool isDefault = false, const QString &scrambleMethod = QString(),
    int stunnelPort = 0)
{
    return OpenVpnConfigCipher(ciphers.first(), ciphers, protocol, port, auth, QString(),
        QStringLiteral("ta.key"), isDefault, scrambleMethod,
        scrambleMethod.isEmpty() ? QString() : QStringLiteral("mask"), stunnelPort, false);
}

// UDP: 1194 with two ciphers, 443 AES-128-GCM/SHA256. TCP: 8080 obfuscated
// behind stunnel, 443 two digests, the second one flagged default.
const OpenVpnConfigCipher udp1194 = option("UDP", 1194, "SHA512", { "AES-256-GCM", "AES-128-GCM" });
const OpenVpnConfigCipher udp443 = option("UDP", 443, "SHA256", { "AES-128-GCM" });
const OpenVpnConfigCipher tcp8080
    = option("TCP", 8080, "SHA256", { "AES-256-CBC" }, false, "obfuscate", 8443);
// Shares protocol and port with the next option and differs in digest, cipher and default flag, so
// a lookup by port alone finds both and the digest has to decide.
const OpenVpnConfigCipher tcp443Sha512 = option("TCP", 443, "SHA512", { "AES-256-GCM" });
const OpenVpnConfigCipher tcp443Default = option("TCP", 443, "SHA256", { "AES-128-GCM" }, true);

// Works on key texts instead of pointers, so rows can be written as plain string lists and a
// mismatch prints readable words. The order is kept and is therefore part of what the tests
// compare.
QStringList keys(const QList<const ConnectVia *> &connectVias)
{
    QStringList texts;
    for (const ConnectVia *connectVia : connectVias)
        texts.append(connectVia->key());
    return texts;
}

// Gives an empty object when the file cannot be opened or holds no JSON object. The caller has to
// check for that, or a missing fixture would look like an expected empty result.
QJsonObject fixtureObject(const QString &name)
{
    QFile file(ConfigDirectory::fixturePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

// Qt Test runs the private slots in the order they are declared and pairs a test with its data
// function by name: tunnelTypeSupport_data fills the table for tunnelTypeSupport. Renaming one of
// a pair means renaming the other.
class TestSiteCapabilities : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void tunnelTypeSupport_data();
    void tunnelTypeSupport();
    void unknownTunnelTypeIsUnsupported();
    void openVpnConnectVias_data();
    void openVpnConnectVias();
    void openConnectConnectVias_data();
    void openConnectConnectVias();

    void cipherOptionsByProtocolAndPort();
    void defaultOpenVpnCipherOption_data();
    void defaultOpenVpnCipherOption();
    void backendCipherOptionFor_data();
    void backendCipherOptionFor();
    void shadowSocksConfigsByPort();
    void wireGuardAndWsTunnelPorts();

    void toServerSiteDetails_data();
    void toServerSiteDetails();
    void unsupportedPartsAreEmpty();
    void answersFollowNewFiles();

private:
    KelvoranServerSite listedSite(const QString &city, bool openVpn, bool openConnect,
        bool wireGuard, ProxySettings proxy = ProxySettings::DIRECT) const;
    KelvoranServerSite dedicatedSite(
        const QString &protocol, bool openVpn, bool openConnect, bool wireGuard) const;

    // Null until initTestCase has run. The site builders below dereference it without a check, so
    // they cannot be used earlier, for instance from a constructor.
    std::unique_ptr<ConfigDirectory> m_directory;
};

// Runs once, before any test and any data function. That order matters because several data
// functions already build sites on this directory.
void TestSiteCapabilities::initTestCase()
{
    m_directory = std::make_unique<ConfigDirectory>();
    addSiteRecordFiles(*m_directory);
}

// Runs after each test function and each data row, also after a failed one, so the pinned address
// and the favourite stored for the details test do not leak into later tests.
void TestSiteCapabilities::cleanup()
{
    Settings settings;
    settings.removePinnedIp("USA-Dallas");
    settings.removeFavorite("USA-Dallas");
}

// Gives the site all five sample options whatever the city is. The flags only say that the
// catalogue lists the site for a tunnel; whether the provider files know the city is a separate
// matter, which lets a row set the two against each other.
KelvoranServerSite TestSiteCapabilities::listedSite(
    const QString &city, bool openVpn, bool openConnect, bool wireGuard, ProxySettings proxy) const
{
    SiteMembers members;
    members.configDir = QDir(m_directory->path());
    members.city = city;
    members.listedForOpenVpn = openVpn;
    members.listedForOpenConnect = openConnect;
    members.listedForWireGuard = wireGuard;
    members.proxySetting = proxy;
    members.cipherOptions = { udp1194, udp443, tcp8080, tcp443Sha512, tcp443Default };
    return members.site();
}

// The builder takes the tunnel flags in the order WireGuard, OpenConnect, OpenVPN, the reverse of
// this helper's own parameters. Swapped bools would still compile, so keep the mapping in mind
// when changing the call. An empty protocol means the site is not bound to UDP or TCP.
KelvoranServerSite TestSiteCapabilities::dedicatedSite(
    const QString &protocol, bool openVpn, bool openConnect, bool wireGuard) const
{
    return makeServerDedicatedIpSite("__A", "office", "203.0.113.50", QDir(m_directory->path()),
        protocol, 0, wireGuard, 51820, openConnect, 8443, openVpn, "key");
}

void TestSiteCapabilities::tunnelTypeSupport_data()
{
    QTest::addColumn<KelvoranServerSite>("site");
    QTest::addColumn<bool>("openVpn");
    QTest::addColumn<bool>("openConnect");
    QTest::addColumn<bool>("wireGuard");
    QTest::addColumn<bool>("wsTunnel");

    // Dallas is in every provider file; only the catalogue flags differ.
    QTest::newRow("OpenVPN list only")
        << listedSite("Dallas", true, false, false) << true << false << false << true;
    QTest::newRow("in every list")
        << listedSite("Dallas", true, true, true) << true << true << true << true;
    QTest::newRow("files but not listed for OpenVPN")
        << listedSite("Dallas", false, true, true) << false << true << true << true;
    // Only OpenVPN support survives a city that the provider files do not know: with all three
    // flags set, Austin is expected to answer true, false, false.
    QTest::newRow("flags but no city in the files")
        << listedSite("Austin", true, true, true) << true << false << false << false;
    QTest::newRow("WireGuard city without WsTunnel")
        << listedSite("Miami", false, false, true) << false << false << true << false;
    // WsTunnel asks only wstunnel.json, whatever list built the site.
    BackendSettings settings;
    // Coming from the OpenConnect builder does not make a site support OpenConnect by itself; the
    // city must also be found, and Seattle is expected to offer WsTunnel alone.
    QTest::newRow("WsTunnel city of no list")
        << buildOpenConnectSite("USA", "Seattle", QDir(m_directory->path()), settings) << false
        << false << false << true;
    // Dedicated sites read their own flags, never the files.
    QTest::newRow("dedicated, everything")
        << dedicatedSite("", true, true, true) << true << true << true << true;
    // WsTunnel stays true with the three flags off, so for a dedicated site it does not depend on
    // them.
    QTest::newRow("dedicated, nothing")
        << dedicatedSite("", false, false, false) << false << false << false << true;
    // Uses the name of a catalogue city on purpose: Dallas is in every provider file, yet
    // OpenConnect and OpenVPN must stay false for a custom WireGuard site.
    QTest::newRow("custom WireGuard")
        << buildCustomWireGuardSite("USA", "Dallas", false, "vpn.example.org", 51820, "conf")
        << false << false << true << true;
}

// Asks each of the three main tunnels twice, through its own method and through the generic one
// taking a TunnelType, so the two ways cannot drift apart. IPsec is a known kind that no row
// supports.
void TestSiteCapabilities::tunnelTypeSupport()
{
    QFETCH(KelvoranServerSite, site);
    QFETCH(bool, openVpn);
    QFETCH(bool, openConnect);
    QFETCH(bool, wireGuard);
    QFETCH(bool, wsTunnel);

    QCOMPARE(site.isOpenVpnSupported(), openVpn);
    QCOMPARE(site.isTunnelTypeSupported(TunnelType::openVpn()), openVpn);
    QCOMPARE(site.isOpenConnectSupported(), openConnect);
    QCOMPARE(site.isTunnelTypeSupported(TunnelType::openConnect()), openConnect);
    QCOMPARE(site.isWireGuardSupported(), wireGuard);
    QCOMPARE(site.isTunnelTypeSupported(TunnelType::wireGuard()), wireGuard);
    QCOMPARE(site.isWsTunnelSupported(), wsTunnel);
    QVERIFY(!site.isTunnelTypeSupported(TunnelType::ipSec()));
}

// The site supports every tunnel it can, so a false answer must come from the foreign type and not
// from a missing flag.
void TestSiteCapabilities::unknownTunnelTypeIsUnsupported()
{
    const OtherTunnelType other;
    LogCapture log;
    QVERIFY(!dedicatedSite("", true, true, true).isTunnelTypeSupported(&other));
    // Looks for the line instead of comparing the whole log, because the site is built while the
    // capture is already running and lines from building it do not matter here.
    QVERIFY(log.lines(QtDebugMsg).contains("Tunnel is Unknown"));
}

// The two file names decide which protocols are available, and the proxy setting then changes the
// result. The proxy travels as an int so that a row can carry a number outside the enum.
void TestSiteCapabilities::openVpnConnectVias_data()
{
    QTest::addColumn<int>("proxy");
    QTest::addColumn<QString>("udpFile");
    QTest::addColumn<QString>("tcpFile");
    QTest::addColumn<QStringList>("connectVias");
    QTest::addColumn<QStringList>("lines");

    // The last name stands for a protocol without a usable config file; used for both protocols it
    // leaves an empty list, as the final row expects.
    const QString udp = "usa-dallas-udp.ovpn", tcp = "usa-dallas-tcp.ovpn", off = "none.conf.off";
    QTest::newRow("direct") << int(ProxySettings::DIRECT) << udp << tcp
                            << QStringList { "UDP", "TCP" } << QStringList();
    // Both proxies go over TCP. With one set, the UDP entry disappears and plain TCP is replaced
    // by its proxied form, so two files lead to a single entry.
    QTest::newRow("stealth") << int(ProxySettings::STEALTH) << udp << tcp
                             << QStringList { "TCP_WITH_STEALTH_PROXY" } << QStringList();
    QTest::newRow("custom") << int(ProxySettings::CUSTOM) << udp << tcp
                            << QStringList { "TCP_WITH_CUSTOM_PROXY" } << QStringList();
    // Without a TCP file there is nothing the proxy could carry, so plain UDP remains although
    // stealth is set.
    QTest::newRow("stealth, UDP only")
        << int(ProxySettings::STEALTH) << udp << off << QStringList { "UDP" } << QStringList();
    QTest::newRow("custom, TCP only") << int(ProxySettings::CUSTOM) << off << tcp
                                      << QStringList { "TCP_WITH_CUSTOM_PROXY" } << QStringList();
    QTest::newRow("direct, TCP only")
        << int(ProxySettings::DIRECT) << off << tcp << QStringList { "TCP" } << QStringList();
    // An unknown setting is treated like a direct connection and leaves exactly one log line.
    QTest::newRow("unknown proxy value")
        << 7 << udp << tcp << QStringList { "UDP", "TCP" }
        << QStringList { "Unexpected switch value (ProxySettings): 7" };
    QTest::newRow("no files") << int(ProxySettings::DIRECT) << off << off << QStringList()
                              << QStringList();
}

void TestSiteCapabilities::openVpnConnectVias()
{
    QFETCH(int, proxy);
    QFETCH(QString, udpFile);
    QFETCH(QString, tcpFile);
    QFETCH(QStringList, connectVias);
    QFETCH(QStringList, lines);

    SiteMembers members;
    members.configDir = QDir(m_directory->path());
    members.udpConfigFile = udpFile;
    members.tcpConfigFile = tcpFile;
    members.proxySetting = static_cast<ProxySettings>(proxy);
    const KelvoranServerSite site = members.site();
    // Starts only after the site is built, so the exact comparison below covers just the lines
    // written by the query itself.
    LogCapture log;
    QCOMPARE(keys(site.openVpnConnectVias()), connectVias);
    QCOMPARE(log.lines(QtDebugMsg), lines);
}

// The first three rows have the same flags and differ only in the city, so the provider file
// decides the protocols. For dedicated sites the protocol given at construction decides instead:
// empty allows both, "TCP" narrows the list to one.
void TestSiteCapabilities::openConnectConnectVias_data()
{
    QTest::addColumn<KelvoranServerSite>("site");
    QTest::addColumn<QStringList>("connectVias");

    QTest::newRow("UDP and TCP city")
        << listedSite("Dallas", false, true, false) << QStringList { "UDP", "TCP" };
    QTest::newRow("TCP city") << listedSite("Chicago", false, true, false) << QStringList { "TCP" };
    QTest::newRow("city not listed") << listedSite("Austin", false, true, false) << QStringList();
    QTest::newRow("dedicated, any protocol")
        << dedicatedSite("", true, true, false) << QStringList { "UDP", "TCP" };
    QTest::newRow("dedicated, TCP")
        << dedicatedSite("TCP", true, true, false) << QStringList { "TCP" };
    // An empty protocol would allow UDP and TCP, but without OpenConnect on offer the list must be
    // empty.
    QTest::newRow("dedicated, OpenConnect not offered")
        << dedicatedSite("", true, false, false) << QStringList();
}

void TestSiteCapabilities::openConnectConnectVias()
{
    QFETCH(KelvoranServerSite, site);
    QFETCH(QStringList, connectVias);
    QCOMPARE(keys(site.openConnectConnectVias()), connectVias);
}

// Protocol 0 is UDP and 1 is TCP. The site holds two UDP and three TCP options, and each filter
// must keep them in their stored order.
void TestSiteCapabilities::cipherOptionsByProtocolAndPort()
{
    const KelvoranServerSite site = listedSite("Dallas", true, false, false);
    using Options = QList<OpenVpnConfigCipher>;
    QCOMPARE(site.openVpnCipherOptions(0), Options({ udp1194, udp443 }));
    QCOMPARE(site.openVpnCipherOptions(1), Options({ tcp8080, tcp443Sha512, tcp443Default }));
    // A proxied way in still counts as TCP, so it gets the same three options as protocol 1.
    QCOMPARE(site.openVpnCipherOptionsFor(ConnectVia::tcpWithStealthProxy()),
        Options({ tcp8080, tcp443Sha512, tcp443Default }));
    {
        LogCapture log;
        // A protocol number that is neither 0 nor 1 falls back to UDP and says so in the log. The
        // inner block ends the capture before the later queries.
        QCOMPARE(site.openVpnCipherOptions(5), Options({ udp1194, udp443 }));
        QCOMPARE(log.lines(QtDebugMsg),
            QStringList { "Error: Protocol unknown -> switching back to default value UDP" });
    }

    // Port 443 exists under both protocols, so this fails if the port were matched without the
    // protocol.
    QCOMPARE(site.openVpnCipherOptionsOnPorts(ConnectVia::udp(), { 443 }), Options({ udp443 }));
    // 1194 is only a UDP port here and adds nothing, while 8080 was not asked for. That leaves the
    // two TCP options on 443.
    QCOMPARE(site.openVpnCipherOptionsOnPorts(ConnectVia::tcp(), { 443, 1194 }),
        Options({ tcp443Sha512, tcp443Default }));
    // An empty port set selects nothing; it does not mean "any port".
    QCOMPARE(site.openVpnCipherOptionsOnPorts(ConnectVia::tcp(), {}), Options());

    // Two TCP options sit on port 443, with SHA512 and SHA256, so the digest picks the second. An
    // unmatched digest gives a default-constructed option and not just some option on that port.
    QCOMPARE(site.cipherOptionFor(1, 443, "SHA256"), tcp443Default);
    QCOMPARE(site.cipherOptionFor(1, 443, "SHA1"), OpenVpnConfigCipher());
    // One option with a scramble method, here the one on TCP 8080, is enough for the whole site;
    // the plain site further down has none.
    QVERIFY(site.isObfuscationSupported());
    SiteMembers plain;
    plain.cipherOptions = { udp1194, tcp443Sha512 };
    QVERIFY(!plain.site().isObfuscationSupported());
}

// The rows go down the order of preference for one protocol: the flagged default, then AES-128-GCM
// with SHA256, then the first option in the list.
void TestSiteCapabilities::defaultOpenVpnCipherOption_data()
{
    QTest::addColumn<QList<OpenVpnConfigCipher>>("options");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<OpenVpnConfigCipher>("expected");

    // The flagged option is third, behind two unflagged ones and ahead of another with the same
    // cipher and digest, so neither the first nor the last entry may win.
    QTest::newRow("flagged default first") << QList<OpenVpnConfigCipher> { tcp8080, tcp443Sha512,
        tcp443Default, option("TCP", 80, "SHA256", { "AES-128-GCM" }) }
                                           << 1 << tcp443Default;
    // The flagged option is TCP and must not count when UDP is asked. Of the two UDP options, the
    // first also offers AES-128-GCM but with SHA512, so the choice passes on to port 443 with
    // SHA256.
    QTest::newRow("then AES-128-GCM with SHA256")
        << QList<OpenVpnConfigCipher> { udp1194, udp443, tcp443Default } << 0 << udp443;
    // Neither option pairs AES-128-GCM with SHA256: the first has AES-256-CBC, the second
    // AES-256-GCM with SHA512.
    QTest::newRow("then the first")
        << QList<OpenVpnConfigCipher> { tcp8080, tcp443Sha512 } << 1 << tcp8080;
    QTest::newRow("none of the protocol")
        << QList<OpenVpnConfigCipher> { udp1194 } << 1 << OpenVpnConfigCipher();
}

void TestSiteCapabilities::defaultOpenVpnCipherOption()
{
    QFETCH(QList<OpenVpnConfigCipher>, options);
    QFETCH(int, protocol);
    QFETCH(OpenVpnConfigCipher, expected);

    SiteMembers members;
    members.cipherOptions = options;
    const OpenVpnConfigCipher chosen = members.site().defaultOpenVpnCipherOption(protocol);
    QCOMPARE(chosen, expected);
    // The flag is compared on its own, so the check does not depend on whether equality of options
    // looks at it.
    QCOMPARE(chosen.isDefault(), expected.isDefault());
}

// Each row asks with protocol, cipher, port and digest and names the option the answer must be
// taken from. All four have to fit the same option.
void TestSiteCapabilities::backendCipherOptionFor_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("cipher");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("auth");
    QTest::addColumn<OpenVpnConfigCipher>("source");

    // A default-constructed option is not valid, and as the source of a row it says that nothing
    // may be found.
    const OpenVpnConfigCipher invalid;
    QTest::newRow("the option's cipher") << 1 << "AES-128-GCM" << 443 << "SHA256" << tcp443Default;
    // The option's own cipher is AES-256-GCM; the one asked for is only second in its list and
    // must still be accepted.
    QTest::newRow("second cipher of an option")
        << 0 << "AES-128-GCM" << 1194 << "SHA512" << udp1194;
    QTest::newRow("obfuscated behind stunnel") << 1 << "AES-256-CBC" << 8080 << "SHA256" << tcp8080;
    // Another option on the port offers the cipher, but with another digest.
    QTest::newRow("cipher not offered") << 1 << "AES-256-GCM" << 443 << "SHA256" << invalid;
    QTest::newRow("cipher in other letter case")
        << 1 << "aes-128-gcm" << 443 << "SHA256" << invalid;
    QTest::newRow("no option on the port") << 1 << "AES-128-GCM" << 444 << "SHA256" << invalid;
    QTest::newRow("no option with the digest") << 1 << "AES-128-GCM" << 443 << "SHA1" << invalid;
    // Port 1194 with SHA512 and this cipher does exist, but only under UDP, so asking with
    // protocol 1 finds nothing.
    QTest::newRow("option of the other protocol")
        << 1 << "AES-256-GCM" << 1194 << "SHA512" << invalid;
}

void TestSiteCapabilities::backendCipherOptionFor()
{
    QFETCH(int, protocol);
    QFETCH(QString, cipher);
    QFETCH(int, port);
    QFETCH(QString, auth);
    QFETCH(OpenVpnConfigCipher, source);

    const BackendOpenVpnConfigCipher chosen
        = listedSite("Dallas", true, false, false)
              .backendCipherOptionFor(protocol, cipher, port, auth);
    QCOMPARE(chosen.isValid(), source.isValid());
    // With no option found there are no further values to compare; the equal validity above was
    // the whole check.
    if (!source.isValid())
        return;
    // Compared with the cipher asked for, not with the source's own, since the two differ when a
    // later cipher of the list was chosen.
    QCOMPARE(chosen.cipher(), cipher);
    QCOMPARE(chosen.port(), source.port());
    QCOMPARE(chosen.authRaw(), source.auth());
    QCOMPARE(chosen.tlsCrypt(), source.tlsCrypt());
    QCOMPARE(chosen.tlsKey(), source.tlsKey());
    QCOMPARE(chosen.scrambleMethod(), source.scrambleMethod());
    QCOMPARE(chosen.scrambleMask(), source.scrambleMask());
    // QCOMPARE wants the same type on both sides, and the backend option holds this port as
    // unsigned.
    QCOMPARE(chosen.stunnelPort(), unsigned(source.stunnelPort()));
}

// Two of the three configs share port 8388 but differ in cipher, with one on 443 between them,
// which shows both the filtering and the kept order.
void TestSiteCapabilities::shadowSocksConfigsByPort()
{
    const ShadowSocksConfig first("aes-256-gcm", 8388, 300, "a");
    const ShadowSocksConfig other("chacha20-ietf-poly1305", 443, 60, "b");
    const ShadowSocksConfig second("aes-128-gcm", 8388, 60, "c");
    SiteMembers members;
    members.shadowSocksConfigs = { first, other, second };
    const KelvoranServerSite site = members.site();

    using Configs = QList<ShadowSocksConfig>;
    QVERIFY(site.hasShadowSocks());
    // Port 0 switches the filter off and gives all three; 8388 gives the first and third, and a
    // port nobody uses gives an empty list.
    QCOMPARE(site.shadowSocksConfigs(0), Configs({ first, other, second }));
    QCOMPARE(site.shadowSocksConfigs(8388), Configs({ first, second }));
    QCOMPARE(site.shadowSocksConfigs(9999), Configs());
    // The ports form a set, so 8388 appears once although two configs use it.
    QCOMPARE(site.shadowSocksPorts(), QSet<int>({ 8388, 443 }));
    QVERIFY(!SiteMembers().site().hasShadowSocks());
}

void TestSiteCapabilities::wireGuardAndWsTunnelPorts()
{
    const KelvoranServerSite dallas = listedSite("Dallas", true, true, true);
    // The order belongs to the expectation and is not numeric: 51820 stands before 9443.
    QCOMPARE(dallas.wireGuardPorts(), QList<int>({ 1443, 51820, 9443 }));
    QCOMPARE(dallas.wsTunnelPorts(), QList<int>({ 8443, 80 }));
    QCOMPARE(dallas.wsTunnelRemoteOpenVpnPorts(), QList<int>({ 1194, 443 }));
    QVERIFY(dallas.isWsTunnelOpenVpnPort(1194));
    // 8443 is where the WsTunnel itself is reached. Only the ports OpenVPN uses at the far end,
    // 1194 and 443, may pass this check.
    QVERIFY(!dallas.isWsTunnelOpenVpnPort(8443));

    // A dedicated site takes the WsTunnel defaults, and WireGuard ports under
    // its own country and comment, which no list holds.
    const KelvoranServerSite dedicated = dedicatedSite("", true, true, true);
    QCOMPARE(dedicated.wireGuardPorts(), QList<int>());
    QCOMPARE(dedicated.wsTunnelPorts(), QList<int>({ 8080 }));
    QCOMPARE(dedicated.wsTunnelRemoteOpenVpnPorts(), QList<int>({ 443 }));
    // 1194 passes for Dallas but not here, because the default far-end list holds only 443.
    QVERIFY(!dedicated.isWsTunnelOpenVpnPort(1194));
    QVERIFY(dedicated.isWsTunnelOpenVpnPort(443));
}

void TestSiteCapabilities::toServerSiteDetails_data()
{
    QTest::addColumn<KelvoranServerSite>("site");
    QTest::addColumn<QString>("snapshot");

    // The pinned address and the favourite must be stored before loadSiteSettings below picks them
    // up for USA-Dallas. The catalogue row comes first, so it also runs before cleanup removes
    // them.
    Settings settings;
    settings.setPinnedIp("USA-Dallas", QHostAddress("198.51.100.7"));
    settings.setPinnedIpEnabled("USA-Dallas", true);
    settings.addFavorite("USA-Dallas");
    SiteMembers catalogue;
    catalogue.configDir = QDir(m_directory->path());
    catalogue.listedForOpenConnect = true;
    catalogue.listedForWireGuard = true;
    catalogue.cipherOptions = { udp1194, tcp8080, tcp443Default };
    catalogue.shadowSocksConfigs = { ShadowSocksConfig("aes-256-gcm", 8388, 300, "secret") };
    KelvoranServerSite catalogueSite = catalogue.site();
    catalogueSite.loadSiteSettings(settings);
    QTest::newRow("catalogue") << catalogueSite << "server-site-details-catalogue.json";

    QTest::newRow("dedicated") << dedicatedSite("TCP", true, true, true)
                               << "server-site-details-dedicated.json";
    QTest::newRow("custom WireGuard")
        << buildCustomWireGuardSite("DEU", "home", false, "vpn.example.org", 4500, "conf")
        << "server-site-details-custom-wireguard.json";
}

void TestSiteCapabilities::toServerSiteDetails()
{
    QFETCH(KelvoranServerSite, site);
    QFETCH(QString, snapshot);

    const QJsonObject expected = fixtureObject(snapshot);
    // Catches a missing or unreadable fixture here, where it would otherwise show up as a
    // confusing mismatch.
    QVERIFY(!expected.isEmpty());
    // The leading :: is needed because the test slot has the same name and would hide the free
    // function inside this class.
    const QJsonObject actual
        = ::toServerSiteDetails(site).toJson().value("server-detail").toObject();
    // Compares serialized text, so a failure prints the JSON. Qt keeps object keys sorted, so the
    // order in which they were written in the fixture does not matter.
    QCOMPARE(QJsonDocument(actual).toJson(), QJsonDocument(expected).toJson());
}

// Covers the parts of the details that a site does not support: they must hold plain empty or
// default values that a reader can use without asking first.
void TestSiteCapabilities::unsupportedPartsAreEmpty()
{
    const ServerSiteDetails custom = ::toServerSiteDetails(
        buildCustomWireGuardSite("DEU", "home", false, "vpn.example.org", 4500, "conf"));
    QCOMPARE(custom.openVpnConnections().size(), 0);
    QVERIFY(!custom.openVpn().shadowSocks());
    QCOMPARE(custom.openConnect().connectVias().size(), 0);
    QCOMPARE(custom.openConnect().port(), 0);
    // The single port of a custom site is reported by port(), here 4500, while the list of ports
    // to choose from stays empty.
    QCOMPARE(custom.wireGuard().ports(), QList<int>());
    QCOMPARE(custom.wireGuard().port(), 4500);

    // Not listed for WireGuard: the frontend's default part.
    const ServerSiteDetails openVpnOnly
        = ::toServerSiteDetails(listedSite("Dallas", true, false, false));
    // The provider file has 1443, 51820 and 9443 for Dallas, but without the WireGuard flag none
    // of that list may show through.
    QCOMPARE(openVpnOnly.wireGuard().ports(), QList<int>({ 1443 }));
    QCOMPARE(openVpnOnly.wireGuard().port(), 0);
    // ShadowSocks is offered only with TCP.
    SiteMembers udpOnly;
    udpOnly.configDir = QDir(m_directory->path());
    // With this name the site has no usable TCP config and is left with UDP.
    udpOnly.tcpConfigFile = "usa-dallas-tcp.ovpn.off";
    udpOnly.shadowSocksConfigs = { ShadowSocksConfig("aes-256-gcm", 8388, 300, "secret") };
    const ServerSiteDetails udpDetails = ::toServerSiteDetails(udpOnly.site());
    QVERIFY(!udpDetails.openVpn().shadowSocks());
    // The ports are still reported although ShadowSocks itself is switched off, so the list alone
    // does not tell whether it can be used.
    QCOMPARE(udpDetails.openVpn().shadowSocksPorts(), QSet<int>({ 8388 }));
}

// Keeps one site object while the files change underneath it. Answers remembered from construction
// or from the first query would make the second half fail.
void TestSiteCapabilities::answersFollowNewFiles()
{
    const KelvoranServerSite site = listedSite("Dallas", true, true, true);
    QVERIFY(site.isOpenConnectSupported());
    QVERIFY(site.isWireGuardSupported());
    QCOMPARE(::toServerSiteDetails(site).wsTunnelPorts(), QList<int>({ 8443, 80 }));

    // Dallas vanishes from the OpenConnect and WireGuard lists but keeps a shorter WsTunnel entry.
    // The site's own flags stay set, so only the files can turn the answers to false.
    m_directory->write("openconnect.json", "{}");
    m_directory->write("wireguard.json", R"({"serverSites": {"USA": {"Miami": {}}}})");
    m_directory->write("wstunnel.json",
        R"({"serverSites": {"USA": {"Dallas": {"ports": [443], "remote-openvpn-ports": [1194]}}}})");
    QVERIFY(!site.isOpenConnectSupported());
    QVERIFY(!site.isWireGuardSupported());
    const ServerSiteDetails details = ::toServerSiteDetails(site);
    QVERIFY(!details.isOpenConnectSupported());
    QVERIFY(!details.isWireGuardSupported());
    QCOMPARE(details.wsTunnelPorts(), QList<int>({ 443 }));

    // Writes the original lists again, because the directory belongs to the whole class.
    addSiteRecordFiles(*m_directory);
}

KELVORAN_TEST_MAIN(TestSiteCapabilities)
#include "tst_sitecapabilities.moc"
