/*
 * Checks how a server site finds the hosts and ports to connect to, and how the resulting remote
 * behaves while several parties hold it. OpenVPN hosts are read from the "remote" lines of config
 * files; for WireGuard and OpenConnect a host and a port are picked at random from JSON lists, so
 * those tests accept any value of an allowed set. Dedicated sites answer with their own address
 * instead. The last tests cover the remote itself: its modified mark, and its locks, where release
 * or abort is signalled only when the last lock has been settled. The site tests share one
 * directory filled at the start, and a test that rewrites its lists restores them.
 */
#include "ConfigDirectory.h"
#include "LogCapture.h"
#include "SiteMembers.h"
#include "TestMain.h"
#include "serverlist/Remote.h"
#include "serverlist/RemoteLock.h"
#include "serverlist/ServerSiteBuilders.h"
#include "settings/BackendSettings.h"

#include <QMap>
#include <QSet>
#include <memory>

using kelvoran::test::LogCapture;

namespace {

// The log lines of a pick, without the remote's own construction lines.
QStringList pickLines(const LogCapture &log)
{
    // Whatever else was logged stays in, in its order, so an unexpected warning still breaks an
    // exact comparison.
    QStringList lines = log.lines(QtDebugMsg);
    lines.removeAll(QStringLiteral("Remote object created"));
    lines.removeAll(QStringLiteral("Remote object destroyed"));
    return lines;
}

// Flags the site for OpenConnect and WireGuard whatever the city is. The provider files then
// decide whether servers are found, which is how Austin can serve as a city that is not listed.
KelvoranServerSite catalogueSite(const QDir &configDir, const QString &city)
{
    SiteMembers members;
    members.configDir = configDir;
    members.city = city;
    members.listedForOpenConnect = true;
    members.listedForWireGuard = true;
    return members.site();
}

// The address may be an IP or a host name. Both tunnels are offered, WireGuard on 51820 and
// OpenConnect on 8443, and the tests below expect these ports back.
KelvoranServerSite dedicatedSite(const QDir &configDir, const QString &address)
{
    return makeUserDedicatedIpSite(QStringLiteral("__A"), QStringLiteral("office"), address,
        configDir, QString(), 0, true, 51820, true, 8443, true, QByteArray());
}

} // namespace

class TestSiteRemotes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void remoteHostsOfConfigFile_data();
    void remoteHostsOfConfigFile();
    void openVpnRemoteHostsFollowProtocol();
    void isHostNameEntry_data();
    void isHostNameEntry();

    void wireGuardRemote_data();
    void wireGuardRemote();
    void wireGuardRemoteOfDedicatedSite_data();
    void wireGuardRemoteOfDedicatedSite();
    void openConnectRemote_data();
    void openConnectRemote();
    void openConnectRemoteTakesPortsFromGivenList();
    void randomChoicesVary();
    void serverListsAreReadAnew();

    void remoteSetters_data();
    void remoteSetters();
    void remoteLocks_data();
    void remoteLocks();
    void remoteLockActsOnce();

private:
    // Null until initTestCase has run; configDir() relies on it, and so do the data functions that
    // build sites.
    std::unique_ptr<ConfigDirectory> m_directory;

    QDir configDir() const { return QDir(m_directory->path()); }
};

void TestSiteRemotes::initTestCase()
{
    m_directory = std::make_unique<ConfigDirectory>();
    addSiteRecordFiles(*m_directory);
}

void TestSiteRemotes::remoteHostsOfConfigFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("hosts");

    // Commented, hyphenated and bare "remote" lines name no host; indentation
    // and the port or protocol after the host do not matter, nor does a tab
    // in place of a blank.
    QTest::newRow("edge cases") << "remote-lines.ovpn"
                                << QStringList { "first.example", "second.example", "third.example",
                                       "fourth.example" };
    QTest::newRow("catalogue file")
        << "usa-dallas-udp.ovpn" << QStringList { "udp1.dallas.example", "udp2.dallas.example" };
    // A file that exists but names no host gives the same empty list as a file that is missing, so
    // callers cannot tell the two apart by the result.
    QTest::newRow("dedicated file without remotes") << "dedicated-udp.conf" << QStringList();
    QTest::newRow("missing file") << "usa-austin-udp.ovpn" << QStringList();
}

void TestSiteRemotes::remoteHostsOfConfigFile()
{
    QFETCH(QString, file);
    QFETCH(QStringList, hosts);

    const QFileInfo info(configDir(), file);
    LogCapture log;
    QCOMPARE(KelvoranServerSite::remoteHostsOfConfigFile(info), hosts);
    // The path is logged once for each call, even for the missing file. The quotes are there
    // because Qt's debug stream puts them around a QString.
    QCOMPARE(log.lines(QtDebugMsg), QStringList { '"' + info.absoluteFilePath() + '"' });
}

// Protocol 0 reads the UDP config file and 1 the TCP one; the differing host names show which file
// was used.
void TestSiteRemotes::openVpnRemoteHostsFollowProtocol()
{
    const KelvoranServerSite dallas = catalogueSite(configDir(), QStringLiteral("Dallas"));
    QCOMPARE(dallas.openVpnRemoteHosts(0),
        QStringList({ "udp1.dallas.example", "udp2.dallas.example" }));
    QCOMPARE(dallas.openVpnRemoteHosts(1), QStringList { "tcp1.dallas.example" });

    // The OpenVPN files for Dallas are in the directory, but a site built from the WireGuard list
    // alone does not refer to them and so has no hosts.
    BackendSettings settings;
    const KelvoranServerSite listedOnly
        = buildWireGuardSite("USA", "Dallas", configDir(), settings);
    QCOMPARE(listedOnly.openVpnRemoteHosts(0), QStringList());
}

// Both address families are covered, since a check that knew only dotted IPv4 would take
// 2001:db8::5 for a host name.
void TestSiteRemotes::isHostNameEntry_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("hostName");

    QTest::newRow("host name") << "vpn.example.org" << true;
    QTest::newRow("IPv4") << "203.0.113.50" << false;
    QTest::newRow("IPv6") << "2001:db8::5" << false;
}

void TestSiteRemotes::isHostNameEntry()
{
    QFETCH(QString, address);
    QFETCH(bool, hostName);
    QCOMPARE(dedicatedSite(configDir(), address).isHostNameEntry(), hostName);
}

// Hosts and ports are the allowed values of a random pick, not an expected sequence. A requested
// port of 0 means that the user has no wish.
void TestSiteRemotes::wireGuardRemote_data()
{
    QTest::addColumn<QString>("city");
    QTest::addColumn<int>("requestedPort");
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<QList<int>>("ports");
    QTest::addColumn<QStringList>("lines");

    const QStringList dallas { "wg1.dallas.example", "wg2.dallas.example", "wg3.dallas.example" };
    QTest::newRow("no port asked")
        << "Dallas" << 0 << dallas << QList<int> { 1443, 51820, 9443 } << QStringList();
    // A port from the city's list is honoured exactly, so the three possible ports shrink to one.
    QTest::newRow("listed port asked")
        << "Dallas" << 51820 << dallas << QList<int> { 51820 } << QStringList();
    // Miami has only 1443. The unlisted wish is dropped with a warning and the pick is made from
    // the city's own ports.
    QTest::newRow("unlisted port asked")
        << "Miami" << 51820 << QStringList { "wg.miami.example" } << QList<int> { 1443 }
        << QStringList { "Warning: user selected a port not present in the available ports of "
                         "Wireguard. Taking a random one" };
    // Without ports even the host is replaced by a marker text, so a caller must not take any
    // returned host for a real one. The port is then 9443.
    QTest::newRow("city without ports")
        << "Chicago" << 0 << QStringList { "PORTNOTFOUND" } << QList<int> { 9443 }
        << QStringList { "Error: empty port list for  \"USA-Chicago\"" };
    // The requested 1443 plays no part once the city is missing: marker host and 9443 come back
    // together with an error line.
    QTest::newRow("city not listed")
        << "Austin" << 1443 << QStringList { "SERVERNOTFOUND" } << QList<int> { 9443 }
        << QStringList { "Error: empty server list for  \"USA-Austin\"" };
}

void TestSiteRemotes::wireGuardRemote()
{
    QFETCH(QString, city);
    QFETCH(int, requestedPort);
    QFETCH(QStringList, hosts);
    QFETCH(QList<int>, ports);
    QFETCH(QStringList, lines);

    const KelvoranServerSite site = catalogueSite(configDir(), city);
    // Started after the site is built, so only lines from the pick are compared.
    LogCapture log;
    const std::unique_ptr<Remote> remote = site.pickWireGuardRemote(requestedPort);
    // Tests membership because the pick is random, and prints the picked value, which a bare true
    // or false would hide.
    QVERIFY2(hosts.contains(remote->host()), qPrintable(remote->host()));
    QVERIFY2(ports.contains(remote->port()), qPrintable(QString::number(remote->port())));
    // A WireGuard pick carries no choice between UDP and TCP, so the protocol keeps its
    // placeholder. A fresh remote must also count as unmodified.
    QCOMPARE(remote->protocol(), "UNDEFINED");
    QVERIFY(!remote->isModified());
    QCOMPARE(pickLines(log), lines);
}

void TestSiteRemotes::wireGuardRemoteOfDedicatedSite_data()
{
    QTest::addColumn<KelvoranServerSite>("site");
    QTest::addColumn<int>("requestedPort");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("warned");

    const KelvoranServerSite dedicated = dedicatedSite(configDir(), "203.0.113.50");
    QTest::newRow("its own port") << dedicated << 51820 << "203.0.113.50" << 51820 << false;
    QTest::newRow("another port") << dedicated << 1443 << "203.0.113.50" << 51820 << true;
    // Unlike for a catalogue city, 0 is not special here: it differs from 51820 and therefore
    // brings the warning, though the port is right either way.
    QTest::newRow("no port asked") << dedicated << 0 << "203.0.113.50" << 51820 << true;
    // The host and port are the ones handed to the builder; no provider list is involved.
    QTest::newRow("custom WireGuard")
        << buildCustomWireGuardSite("DEU", "home", false, "vpn.example.org", 4500, "conf") << 4500
        << "vpn.example.org" << 4500 << false;
}

void TestSiteRemotes::wireGuardRemoteOfDedicatedSite()
{
    QFETCH(KelvoranServerSite, site);
    QFETCH(int, requestedPort);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, warned);

    LogCapture log;
    const std::unique_ptr<Remote> remote = site.pickWireGuardRemote(requestedPort);
    QCOMPARE(remote->host(), host);
    QCOMPARE(remote->port(), port);
    QCOMPARE(remote->protocol(), "UNDEFINED");
    const QStringList warning { "Warning: user selected a port different from the predefined "
                                "Wireguard port for this dedicated server. Taking the predefined "
                                "port" };
    // Either exactly this one line or none at all, so a warning for a matching port fails as well.
    QCOMPARE(pickLines(log), warned ? warning : QStringList());
}

// Ports come from the city's list if it has one, otherwise from the file's default, and for a
// dedicated site from the site itself. The protocol number only sets the text: 0 gives "UDP", 1
// gives "TCP".
void TestSiteRemotes::openConnectRemote_data()
{
    QTest::addColumn<KelvoranServerSite>("site");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<QList<int>>("ports");
    QTest::addColumn<QString>("protocolText");

    QTest::newRow("listed city") << catalogueSite(configDir(), "Dallas") << 0
                                 << QStringList { "oc1.dallas.example", "oc2.dallas.example",
                                        "oc3.dallas.example" }
                                 << QList<int> { 443, 8443 } << "UDP";
    QTest::newRow("city without ports: default port")
        << catalogueSite(configDir(), "Chicago") << 1 << QStringList { "oc.chicago.example" }
        << QList<int> { 4443 } << "TCP";
    // Only the host turns into a marker text here; the port is still the default 4443, so the port
    // alone does not reveal that the lookup failed.
    QTest::newRow("city not listed")
        << catalogueSite(configDir(), "Austin") << 1 << QStringList { "SERVERNOTFOUND" }
        << QList<int> { 4443 } << "TCP";
    // The provider's lists never hold a dedicated server: it is its own address.
    QTest::newRow("dedicated address")
        << dedicatedSite(configDir(), "203.0.113.50") << 1 << QStringList { "203.0.113.50" }
        << QList<int> { 8443 } << "TCP";
    QTest::newRow("dedicated host name")
        << dedicatedSite(configDir(), "vpn.example.org") << 0 << QStringList { "vpn.example.org" }
        << QList<int> { 8443 } << "UDP";
}

void TestSiteRemotes::openConnectRemote()
{
    QFETCH(KelvoranServerSite, site);
    QFETCH(int, protocol);
    QFETCH(QStringList, hosts);
    QFETCH(QList<int>, ports);
    QFETCH(QString, protocolText);

    // The capture used for WireGuard is left out: this test looks at the remote only, not at what
    // is logged.
    const std::unique_ptr<Remote> remote = site.pickOpenConnectRemote(protocol);
    QVERIFY2(hosts.contains(remote->host()), qPrintable(remote->host()));
    QVERIFY2(ports.contains(remote->port()), qPrintable(QString::number(remote->port())));
    QCOMPARE(remote->protocol(), protocolText);
}

void TestSiteRemotes::openConnectRemoteTakesPortsFromGivenList()
{
    // The list has a default port and no cities. With the file's own list Dallas would get 443 or
    // 8443, so 10443 can only come from this argument.
    const QJsonObject list { { "default", QJsonObject { { "port", 10443 } } } };
    const std::unique_ptr<Remote> remote
        = catalogueSite(configDir(), "Dallas").openConnectRemote(1, list);
    QCOMPARE(remote->port(), 10443);
    // The servers always come from the file.
    QVERIFY(remote->host().endsWith(".dallas.example"));
}

void TestSiteRemotes::randomChoicesVary()
{
    const KelvoranServerSite site = catalogueSite(configDir(), "Dallas");
    // Sets gather the distinct values over all picks, for hosts and ports apart from each other.
    QSet<QString> openConnectHosts, wireGuardHosts;
    QSet<int> openConnectPorts, wireGuardPorts;
    // A fixed choice sees one value; missing one of three in 200 fair picks
    // is about as likely as 10^-35.
    for (int pick = 0; pick < 200; ++pick) {
        const std::unique_ptr<Remote> openConnect = site.pickOpenConnectRemote(0);
        openConnectHosts.insert(openConnect->host());
        openConnectPorts.insert(openConnect->port());
        const std::unique_ptr<Remote> wireGuard = site.pickWireGuardRemote(0);
        wireGuardHosts.insert(wireGuard->host());
        wireGuardPorts.insert(wireGuard->port());
    }
    // Equality asks for two things at once: every listed value was reached, and nothing outside
    // the list was ever picked.
    QCOMPARE(openConnectHosts,
        QSet<QString>({ "oc1.dallas.example", "oc2.dallas.example", "oc3.dallas.example" }));
    QCOMPARE(openConnectPorts, QSet<int>({ 443, 8443 }));
    QCOMPARE(wireGuardHosts,
        QSet<QString>({ "wg1.dallas.example", "wg2.dallas.example", "wg3.dallas.example" }));
    QCOMPARE(wireGuardPorts, QSet<int>({ 1443, 51820, 9443 }));
}

// The same site object is asked before and after the files change, so lists kept from an earlier
// call would show up as old host names.
void TestSiteRemotes::serverListsAreReadAnew()
{
    const KelvoranServerSite site = catalogueSite(configDir(), "Miami");
    QCOMPARE(site.pickWireGuardRemote(0)->host(), "wg.miami.example");
    QCOMPARE(site.wireGuardServers(), QStringList { "wg.miami.example" });
    // Miami has no OpenConnect servers at first, which makes the new entry below visible.
    QCOMPARE(site.openConnectServers(), QStringList());

    m_directory->write("wireguard.json",
        R"({"serverSites": {"USA": {"Miami": {"servers": ["wg.new.example"], "ports": [1443]}}}})");
    m_directory->write("openconnect.json",
        R"({"serverSites": {"USA": {"Miami": {"servers": ["oc.new.example"]}}}})");
    QCOMPARE(site.pickWireGuardRemote(0)->host(), "wg.new.example");
    QCOMPARE(site.wireGuardServers(), QStringList { "wg.new.example" });
    QCOMPARE(site.openConnectServers(), QStringList { "oc.new.example" });
    // The new file gives neither ports for Miami nor a default, so the pick ends at 22 and not at
    // the 4443 expected from the original file.
    QCOMPARE(site.pickOpenConnectRemote(0)->port(), 22);

    // Restores the original lists for the other tests that use this directory.
    addSiteRecordFiles(*m_directory);
}

// The "same" rows repeat the values the remote is created with. Values are texts for all three
// fields, so a single column serves host, port and protocol.
void TestSiteRemotes::remoteSetters_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("modified");

    QTest::newRow("same host") << "host"
                               << "vpn.example.org" << false;
    QTest::newRow("new host") << "host"
                              << "203.0.113.50" << true;
    QTest::newRow("same port") << "port"
                               << "443" << false;
    QTest::newRow("new port") << "port"
                              << "1194" << true;
    QTest::newRow("same protocol") << "protocol"
                                   << "UDP" << false;
    QTest::newRow("new protocol") << "protocol"
                                  << "TCP" << true;
}

void TestSiteRemotes::remoteSetters()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, modified);

    // These values must match the "same" rows of the table, or those rows would count as changes.
    Remote remote("vpn.example.org", 443, "UDP");
    // Whatever is neither "host" nor "port" is treated as the protocol, so a misspelt field name
    // in a row would end up there.
    if (field == "host")
        remote.setHost(value);
    else if (field == "port")
        remote.setPort(value.toInt());
    else
        remote.setProtocol(value);
    QCOMPARE(remote.isModified(), modified);
    QCOMPARE(field == "host"  ? remote.host()
            : field == "port" ? QString::number(remote.port())
                              : remote.protocol(),
        value);
    // Setting the old value back does not clear the mark.
    remote.setHost("vpn.example.org");
    remote.setPort(443);
    remote.setProtocol("UDP");
    // For the "same" rows this also shows that setting all three fields to their current values
    // leaves the mark unset.
    QCOMPARE(remote.isModified(), modified);
}

// A step "a.release" or "a.abort" settles the lock named before the dot. Each step has one entry
// in the second list, and an empty one means that no signal came.
void TestSiteRemotes::remoteLocks_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("emissions");

    // "x+" takes lock x; the last column says what each step emitted.
    QTest::newRow("no handler locks")
        << QStringList { "own+", "own.release" } << QStringList { "", "release" };
    // Two releases pass in silence because b is still held. The last step settles the final lock,
    // and the outcome is an abort.
    QTest::newRow("release, then abort") << QStringList { "own+", "a+", "b+", "own.release",
        "a.release", "b.abort" } << QStringList { "", "", "", "", "", "abort" };
    // The abort is not signalled when it happens but kept until the last lock is settled, and the
    // later release does not outweigh it.
    QTest::newRow("abort, then release") << QStringList { "own+", "a+", "b+", "own.release",
        "a.abort", "b.release" } << QStringList { "", "", "", "", "", "abort" };
    // The first lock taken may be released before the handler is done; the signal then waits for
    // the handler's lock.
    QTest::newRow("handler releases late") << QStringList { "own+", "a+", "own.release",
        "a.release" } << QStringList { "", "", "", "release" };
}

void TestSiteRemotes::remoteLocks()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, emissions);

    Remote remote("vpn.example.org", 443, "UDP");
    QString emitted;
    // The receiver lives in the same thread, so the slots run directly inside the call and the
    // text is complete when the step returns.
    connect(&remote, &Remote::release, this, [&] { emitted += "release"; });
    connect(&remote, &Remote::abort, this, [&] { emitted += "abort"; });
    QMap<QString, RemoteLock *> locks;
    QStringList seen;
    for (const QString &step : steps) {
        // Emptied before each step, so every entry in the result belongs to one step, and a signal
        // sent twice would appear as a doubled word.
        emitted.clear();
        if (step.endsWith('+')) {
            RemoteLock *lock = remote.lock();
            QCOMPARE(lock->remote(), &remote);
            // Drops the plus sign, so "own+" is stored as "own", the name that the later steps use
            // before the dot.
            locks.insert(step.chopped(1), lock);
        } else if (step.endsWith(".release")) {
            // Takes the part before the dot, "own" from "own.release". The lock must have been
            // taken in an earlier step, since the map gives a null pointer for an unknown name.
            locks.value(step.section('.', 0, 0))->release();
        } else {
            locks.value(step.section('.', 0, 0))->abort();
        }
        seen.append(emitted);
    }
    QCOMPARE(seen, emissions);
}

// Settles one lock three times while a second one is still open. The extra calls may only write a
// log line.
void TestSiteRemotes::remoteLockActsOnce()
{
    Remote remote("vpn.example.org", 443, "UDP");
    int released = 0, aborted = 0;
    connect(&remote, &Remote::release, this, [&] { ++released; });
    connect(&remote, &Remote::abort, this, [&] { ++aborted; });
    RemoteLock *own = remote.lock();
    RemoteLock *handler = remote.lock();
    handler->release();

    // Starts after the first, proper release, so both expected lines come from the two surplus
    // calls.
    LogCapture log;
    handler->release();
    handler->abort();
    QCOMPARE(log.lines(QtDebugMsg),
        QStringList({ "RemoteLock was already aborted or released",
            "RemoteLock was already aborted or released" }));
    // Had a surplus call been counted, it would have used up the place of the lock still open and
    // a signal would have come too early.
    QCOMPARE(released + aborted, 0);

    // The ignored abort must leave no trace either: the last lock ends in a release and not in an
    // abort.
    own->release();
    QCOMPARE(released, 1);
    QCOMPARE(aborted, 0);

    // A default-constructed remote has the same marker host as a pick for an unlisted city, but
    // port 0.
    const Remote invalid;
    QCOMPARE(invalid.host(), "SERVERNOTFOUND");
    QCOMPARE(invalid.port(), 0);
    QCOMPARE(invalid.protocol(), "UNDEFINED");
}

KELVORAN_TEST_MAIN(TestSiteRemotes)
#include "tst_siteremotes.moc"
