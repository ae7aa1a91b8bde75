/*
 * Drives the Linux OS layer through its real effects: a test calls it and then asks the kernel
 * what changed. Before a test, two peer namespaces and two default routes are set up; the test
 * builds an Os, runs the layer's calls inside asProgram() with lowered ids, and reads routes,
 * addresses, links and the host-route record back through the helper functions. Error reports are
 * collected by a signal spy and compared as text, an empty list meaning that nothing was reported.
 * Routes, links and the record live in the system and outlast an Os object, so init() and
 * cleanup() clear them between tests.
 */
#include "FullTmpfs.h"
#include "KernelRefusal.h"
#include "LocalWireGuardLink.h"
#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "PeerNamespace.h"
#include "PeerProcess.h"
#include "RecordingProtectionFactory.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"

#include "os/linux/LinuxAbstractionImpl.h"
#include "os/linux/RootStateDirectory.h"
#include "protection/VpnInterface.h"
#include "protection/linux/LinuxNetworkProtectionFactory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>

using kelvoran::test::FullTmpfs;
using kelvoran::test::LocalWireGuardLink;
using kelvoran::test::LogCapture;
using kelvoran::test::NamespaceSandbox;
using kelvoran::test::PeerNamespace;
using kelvoran::test::PeerProcess;
using kelvoran::test::refusingChanges;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;

namespace {

// The real protection layer, but name servers from a list the test sets.
class ListedNameServers : public LinuxNetworkProtectionFactory {
public:
    // Keeps the address of the list, not its contents, so a test can still change the servers
    // after the factory has been moved into the OS layer. The list must therefore outlive the
    // factory.
    ListedNameServers(QList<QHostAddress> *servers, const QString &wgPath = "/usr/bin/wg")
        : LinuxNetworkProtectionFactory(wgPath), m_servers(servers)
    {
    }
    // Reads the list through the pointer at the moment of the call, so servers assigned after
    // construction but before this call are the ones handed over.
    QSharedPointer<DnsManager> createDnsManager() override
    {
        return QSharedPointer<RecordingDnsManager>::create(&calls, *m_servers);
    }
    QStringList calls;

private:
    QList<QHostAddress> *m_servers;
};

// The OS layer together with what a test sets and watches around it. The order of the members
// matters: the factory inside os points at servers and reports listens to os, so servers comes
// first and reports last, and destruction runs the other way round.
struct Os {
    // The options let a test put its own route exchange in place of the usual one, and wgPath lets
    // it name a wg command that does not exist.
    explicit Os(const LinuxAbstractionOptions &options = LinuxAbstractionOptions(),
        const QString &wgPath = "/usr/bin/wg")
        : os(std::make_unique<ListedNameServers>(&servers, wgPath), options),
          reports(&os, &OsAbstraction::errorMessage)
    {
    }
    // Turns each report into "title | text", for example "Route to host could not be added |
    // RTNETLINK answers: Operation not permitted", in the order of emission.
    QStringList reportTexts() const
    {
        QStringList texts;
        for (const QList<QVariant> &report : reports)
            texts.append(report.at(0).toString() + " | " + report.at(1).toString());
        return texts;
    }

    // A test may reassign this between two calls to act out name servers that change while their
    // routes stand.
    QList<QHostAddress> servers;
    LinuxAbstractionImpl os;
    QSignalSpy reports;
};

// Gives back the result of the run, which the tests compare with 0 for success. Callers that
// expect the object may be missing, such as cleanup(), ignore it.
int ip(const QStringList &arguments, QString *output = nullptr)
{
    return NamespaceSandbox::run("ip", arguments, output);
}

// The exit status is dropped, and output that is no JSON array gives an empty array. A failed
// command therefore looks the same as one that found nothing.
QJsonArray ipJson(const QStringList &arguments)
{
    QString output;
    ip(QStringList { "-j" } + arguments, &output);
    return QJsonDocument::fromJson(output.toUtf8()).array();
}

// The IPv4 routes of the main table as "destination via gateway dev device",
// in the kernel's order.
QStringList routes(const QString &family = "-4")
{
    // With "-6" as family the same texts are built for the IPv6 table.
    QStringList found;
    for (const QJsonValue &route : ipJson({ family, "route", "show" })) {
        QString text = route["dst"].toString();
        if (route["type"].toString() != "unicast" && route.toObject().contains("type"))
            text = route["type"].toString() + " " + text;
        if (route.toObject().contains("gateway"))
            text += " via " + route["gateway"].toString();
        // Gateway and device are added just where ip gives them: a blackhole route has neither, so
        // its text ends after the destination.
        if (route.toObject().contains("dev"))
            text += " dev " + route["dev"].toString();
        found.append(text);
    }
    return found;
}

QStringList hostRoutes()
{
    QStringList found;
    for (const QString &route : routes()) {
        if (route.startsWith("192.0.2."))
            found.append(route);
    }
    return found;
}

// The addresses of a link as "local peer address/prefix".
QStringList addresses(const QString &device)
{
    QStringList found;
    for (const QJsonValue &link : ipJson({ "addr", "show", "dev", device })) {
        for (const QJsonValue &address : link["addr_info"].toArray()) {
            // IPv6 addresses are left out, since the kernel may add a link-local one by itself and
            // the comparisons are exact.
            if (address["family"].toString() != "inet")
                continue;
            QString text = address["local"].toString();
            if (address.toObject().contains("address"))
                text += " peer " + address["address"].toString();
            found.append(text + "/" + QString::number(address["prefixlen"].toInt()));
        }
    }
    return found;
}

bool linkExists(const QString &name)
{
    return ip({ "link", "show", "dev", name }) == 0;
}

// The host-route record in root's state directory.
QStringList recordedHostRoutes()
{
    return QString::fromUtf8(RootStateDirectory::read(RootStateDirectory::Kind::Boot, "host-routes")
                                 .value_or(QByteArray()))
        .split('\n', Qt::SkipEmptyParts);
}

// Finds external commands by the debug line that announces them. The two spaces before the quote
// belong to that line; a pattern with one would match nothing and make the checks for an empty
// list pass without meaning.
QStringList startedCommands(const LogCapture &log)
{
    return log.defaultLines(QtDebugMsg).filter(QRegularExpression("^Starting  \""));
}

// A step with the ids the program runs with: root only as saved id.
void asProgram(const std::function<void()> &step)
{
    // The ids are lowered for the length of this function, so what a test runs after it, such as
    // ip, has its own rights again. A failed QVERIFY leaves just the function it stands in: here
    // the step is then not run, and inside a step the rest of the step is skipped while the test
    // itself goes on.
    ScopedUserIds user;
    QVERIFY(user.isDropped());
    step();
}

// A host on the far side of a peer that keeps every connection open and
// says how each one ended.
const char *const keptAliveHost = R"(
import socket, threading
def serve(listener, name):
    while True:
        connection, _ = listener.accept()
        try:
            while connection.recv(1024):
                pass
            print('closed', name, flush=True)
        except ConnectionResetError:
            print('reset', name, flush=True)
for address, port in (('192.0.2.77', 1443), ('192.0.2.77', 2443), ('192.0.2.88', 1443)):
    listener = socket.create_server((address, port))
    name = address + ':' + str(port)
    threading.Thread(target=serve, args=(listener, name), daemon=True).start()
print('listening', flush=True)
threading.Event().wait()
)";

// This machine's TCP sockets to the host, in any state.
QStringList socketsTo(const QString &host)
{
    // The options ask ss for TCP sockets in any state, with numeric addresses and no header line.
    // Each remaining line is then one socket, and the tests can count them by the size of the
    // list.
    QString output;
    NamespaceSandbox::run("ss", { "-Htna", "dst", host }, &output);
    return output.split('\n', Qt::SkipEmptyParts);
}

} // namespace

using FailingOperation = std::function<QVariant(OsAbstraction &)>;
// Qt Test stores a column's values by their meta type, so the function type has to be registered
// before failingIpIsReported_data() can use it as a column.
Q_DECLARE_METATYPE(FailingOperation)

// Routes, addresses and links through the OS layer against the real ip tool,
// in the test's own namespace, with two peers that each give a default route.
class TestLinuxRoutes : public QObject {
    Q_OBJECT

private slots:
    // The sandbox is required first, because the tests go on to change routes, links and firewall
    // chains in whatever namespace they run in.
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        // The program writes its files in the home with the user's ids.
        QVERIFY(TestUser::ownTree(qEnvironmentVariable("HOME")));
    }

    void init()
    {
        // A record left by an earlier test would show up in the exact comparisons of
        // recordedHostRoutes(), and removeLeftoverHostRoutes() would act on it.
        RootStateDirectory::remove(RootStateDirectory::Kind::Boot, "host-routes");
        // In both pairs .1 is this side and .2 the peer. The links have to be up before the
        // default routes are added, since the kernel refuses a gateway it cannot reach.
        m_wired.reset(new PeerNamespace("lrwired", "198.51.100.1/24", "198.51.100.2/24"));
        m_wireless.reset(new PeerNamespace("lrwless", "203.0.113.1/24", "203.0.113.2/24"));
        QVERIFY(m_wired->isUp() && m_wireless->isUp());
        QCOMPARE(ip({ "route", "add", "default", "via", "198.51.100.2", "metric", "600" }), 0);
        QCOMPARE(ip({ "route", "add", "default", "via", "203.0.113.2", "metric", "100" }), 0);
    }

    // Runs after failed tests too, so it also takes what a test would have removed at its end. The
    // results are ignored because the two named links are usually gone by then. Flushing the main
    // table takes away leftovers such as the blackhole halves.
    void cleanup()
    {
        m_wired.reset();
        m_wireless.reset();
        ip({ "route", "flush", "table", "main" });
        ip({ "link", "del", "kelvoran-wg" });
        ip({ "link", "del", "kvtun0" });
    }

    // The host route goes through the default route of lowest metric.
    void hostRouteThroughTheBestDefaultRoute()
    {
        // Takes the choice of the default route apart first, by device, gateway and metric, and
        // then checks that protectRouteToHost() goes by the same choice.
        Os os;
        const QString wireless = m_wireless->localInterface();
        asProgram([&]() {
            QVERIFY(os.os.hasDefaultRoute());
            const Route4Entry route = os.os.getDefaultRoute();
            QCOMPARE(route.iface(), wireless);
            QCOMPARE(route.gateway(), QHostAddress("203.0.113.2"));
            QCOMPARE(route.metric(), 100u);

            QVERIFY(os.os.protectRouteToHost(QHostAddress("192.0.2.77")));
        });
        // Read from the kernel, not from the layer, so that the answer of protectRouteToHost() is
        // not taken at its word.
        QCOMPARE(hostRoutes(), QStringList { "192.0.2.77 via 203.0.113.2 dev " + wireless });
        asProgram([&]() { QVERIFY(os.os.releaseRouteToHost(QHostAddress("192.0.2.77"))); });
        QCOMPARE(hostRoutes(), QStringList());
        QCOMPARE(os.reportTexts(), QStringList());

        // Without default routes: no host route, and no command for it.
        QCOMPARE(ip({ "route", "del", "default", "via", "198.51.100.2" }), 0);
        QCOMPARE(ip({ "route", "del", "default", "via", "203.0.113.2" }), 0);
        // The capture starts after both default routes are gone, so lines logged by the successful
        // part above do not count.
        LogCapture log;
        asProgram([&]() {
            QVERIFY(!os.os.hasDefaultRoute());
            QVERIFY(!os.os.getDefaultRoute().isValid());
            QVERIFY(!os.os.protectRouteToHost(QHostAddress("192.0.2.77")));
        });
        // Three calls above find no default route, yet the line is expected exactly once, because
        // the comparison is with the complete filtered list.
        QCOMPARE(log.defaultLines(QtDebugMsg).filter("Could not determine"),
            QStringList { "Could not determine default gateway" });
        QCOMPARE(startedCommands(log), QStringList());
        // Routes can be changed by a started command or over netlink, so both kinds of log line
        // are checked for absence.
        QCOMPARE(log.defaultLines(QtDebugMsg).filter("Netlink: ip route add"), QStringList());
        QCOMPARE(hostRoutes(), QStringList());
    }

    // A host protected twice stays routed until its last release, and is
    // told as kept outside the tunnels as long; a route that was there before
    // is never taken away.
    void hostRoutesAreCounted()
    {
        QCOMPARE(ip({ "route", "add", "192.0.2.88/32", "via", "198.51.100.2" }), 0);
        const QString wireless = m_wireless->localInterface();
        const QString before = "192.0.2.88 via 198.51.100.2 dev " + m_wired->localInterface();
        Os os;
        asProgram([&]() {
            QVERIFY(os.os.protectRouteToHost(QHostAddress("192.0.2.77")));
            QVERIFY(os.os.protectRouteToHost(QHostAddress("192.0.2.77")));
            QVERIFY(os.os.protectRouteToHost(QHostAddress("192.0.2.88")));
            QVERIFY(os.os.releaseRouteToHost(QHostAddress("192.0.2.77")));
        });
        QCOMPARE(
            hostRoutes(), (QStringList { "192.0.2.77 via 203.0.113.2 dev " + wireless, before }));
        // Only the route laid here is recorded, once, until its last release.
        QCOMPARE(
            recordedHostRoutes(), QStringList { "192.0.2.77/32 via 203.0.113.2 dev " + wireless });
        for (const QString host : { "192.0.2.77", "192.0.2.88" })
            QVERIFY2(os.os.isRouteToHostProtected(QHostAddress(host)), qPrintable(host));
        QVERIFY(!os.os.isRouteToHostProtected(QHostAddress("192.0.2.99")));
        asProgram([&]() {
            QVERIFY(os.os.releaseRouteToHost(QHostAddress("192.0.2.77")));
            QVERIFY(os.os.releaseRouteToHost(QHostAddress("192.0.2.88")));
        });
        for (const QString host : { "192.0.2.77", "192.0.2.88" })
            QVERIFY2(!os.os.isRouteToHostProtected(QHostAddress(host)), qPrintable(host));
        QCOMPARE(hostRoutes(), QStringList { before });
        QCOMPARE(recordedHostRoutes(), QStringList());
        QCOMPARE(os.reportTexts(), QStringList());
    }

    // The kernel routes a mapped IPv6 address as its IPv4 one: whatever form
    // a server is given in, one route is laid for it, told as protected in
    // any form and taken back by any.
    void hostRouteInAnyForm_data()
    {
        // "laid" is the form given to protectRouteToHost(), "asked" the form used for the question
        // and for the release.
        QTest::addColumn<QString>("laid");
        QTest::addColumn<QString>("asked");

        QTest::newRow("mapped protected, IPv4 asked") << "::ffff:192.0.2.77"
                                                      << "192.0.2.77";
        QTest::newRow("IPv4 protected, mapped asked") << "192.0.2.77"
                                                      << "::ffff:192.0.2.77";
        // The last two groups hold the IPv4 address in hexadecimal: c0 00 is 192.0 and 02 4d is
        // 2.77, so this is again 192.0.2.77.
        QTest::newRow("hexadecimal mapped form asked") << "192.0.2.77"
                                                       << "0:0:0:0:0:ffff:c000:24d";
    }

    void hostRouteInAnyForm()
    {
        QFETCH(QString, laid);
        QFETCH(QString, asked);

        const QString wireless = m_wireless->localInterface();
        Os os;
        asProgram([&]() { QVERIFY(os.os.protectRouteToHost(QHostAddress(laid))); });
        QCOMPARE(hostRoutes(), QStringList { "192.0.2.77 via 203.0.113.2 dev " + wireless });
        // The record holds the IPv4 form whichever form was given, so a release in the other form
        // can find the entry.
        QCOMPARE(
            recordedHostRoutes(), QStringList { "192.0.2.77/32 via 203.0.113.2 dev " + wireless });
        QVERIFY(os.os.isRouteToHostProtected(QHostAddress(asked)));
        QVERIFY(os.os.isRouteToHostProtected(QHostAddress(laid)));
        asProgram([&]() { QVERIFY(os.os.releaseRouteToHost(QHostAddress(asked))); });
        QCOMPARE(hostRoutes(), QStringList());
        QCOMPARE(recordedHostRoutes(), QStringList());
        QVERIFY(!os.os.isRouteToHostProtected(QHostAddress(laid)));
        QCOMPARE(os.reportTexts(), QStringList());
    }

    // A host route goes with what of this process went by it: a connection
    // kept alive to the host is reset while the route still stands, so that
    // its reset reaches the host and nothing of it is left to leave later by
    // the next route (here black holes, as around a tunnel). While another
    // protection keeps the route, and for another host, nothing is reset.
    void releasedHostRouteEndsItsConnections()
    {
        // With both addresses on its loopback the peer answers for the two hosts itself, and the
        // traffic to them has to cross the wireless link.
        for (const QString address : { "192.0.2.77/32", "192.0.2.88/32" })
            QCOMPARE(m_wireless->run("ip", { "addr", "add", address, "dev", "lo" }), 0);
        const QSharedPointer<QProcess> started
            = m_wireless->start("/usr/bin/python3", { "-c", keptAliveHost });
        QVERIFY(started);
        auto &host = static_cast<PeerProcess &>(*started);
        // The script prints this word after its three listeners are open. Connecting earlier could
        // be refused.
        QVERIFY2(host.waitForOutput("listening"), host.output().constData());
        const QString wireless = m_wireless->localInterface();
        Os os;
        // Two protections for the first host and one for the second, so that one release of the
        // first must change nothing yet.
        asProgram([&]() {
            QVERIFY(os.os.protectRouteToHost(QHostAddress("192.0.2.77")));
            QVERIFY(os.os.protectRouteToHost(QHostAddress("192.0.2.77")));
            QVERIFY(os.os.protectRouteToHost(QHostAddress("192.0.2.88")));
        });
        // Connections on any port go with the route.
        QTcpSocket released;
        QTcpSocket releasedToo;
        QTcpSocket other;
        released.connectToHost(QHostAddress("192.0.2.77"), 1443);
        releasedToo.connectToHost(QHostAddress("192.0.2.77"), 2443);
        other.connectToHost(QHostAddress("192.0.2.88"), 1443);
        // The connections have to stand before the blackholes are added and the capture begins,
        // and the sockets stay open in this process until the test ends.
        for (QTcpSocket *socket : { &released, &releasedToo, &other })
            QVERIFY(socket->waitForConnected(kelvoran::test::scaled(5000)));
        // The two halves are more specific than a default route and less so than a /32. Traffic to
        // both hosts therefore still follows the host routes, but once such a route is gone a
        // packet to its host is dropped here and never reaches the peer.
        for (const QString half : { "0.0.0.0/1", "128.0.0.0/1" })
            QCOMPARE(ip({ "route", "add", "blackhole", half }), 0);

        LogCapture log;
        asProgram([&]() { QVERIFY(os.os.releaseRouteToHost(QHostAddress("192.0.2.77"))); });
        // One protection is still left after the first release, so both connections to the host,
        // on ports 1443 and 2443, must still be there.
        QCOMPARE(socketsTo("192.0.2.77").size(), 2);
        asProgram([&]() { QVERIFY(os.os.releaseRouteToHost(QHostAddress("192.0.2.77"))); });
        QCOMPARE(hostRoutes(), QStringList { "192.0.2.88 via 203.0.113.2 dev " + wireless });
        QCOMPARE(socketsTo("192.0.2.77"), QStringList());
        // The script prints "reset" just for a connection that ended with a TCP reset and "closed"
        // for an ordinary end. Seeing "reset" shows that the packet got out before the route went.
        for (const QByteArray name : { "192.0.2.77:1443", "192.0.2.77:2443" })
            QVERIFY2(host.waitForOutput("reset " + name + "\n", 5000), host.output().constData());
        // Both sockets are counted in a single warning. It is a log line and not an error report,
        // as the empty reportTexts() at the end confirms.
        QCOMPARE(log.defaultLines(QtWarningMsg),
            QStringList { "Reset 2 connection(s) to 192.0.2.77 still open before its route goes" });

        QCOMPARE(socketsTo("192.0.2.88").size(), 1);
        QCOMPARE(other.state(), QAbstractSocket::ConnectedState);
        QVERIFY2(!host.output().contains("192.0.2.88"), host.output().constData());
        asProgram([&]() { QVERIFY(os.os.releaseRouteToHost(QHostAddress("192.0.2.88"))); });
        QCOMPARE(os.reportTexts(), QStringList());
    }

    // Without its record a host route is not laid: after a crash nobody
    // would take it back. The user learns why.
    void unrecordedHostRouteIsNotLaid()
    {
        // Starts as true so that a step that did not run fails the test instead of passing as a
        // refusal.
        Os os;
        bool laid = true;
        {
            // The full file system covers the state directory for this block alone. The checks
            // after it read the directory again as it was, and would find a record that had been
            // written there.
            FullTmpfs full(RootStateDirectory::path(RootStateDirectory::Kind::Boot));
            QVERIFY2(full.isFull(), qPrintable(full.failure()));
            asProgram([&]() { laid = os.os.protectRouteToHost(QHostAddress("192.0.2.77")); });
        }
        QVERIFY(!laid);
        QCOMPARE(hostRoutes(), QStringList());
        QCOMPARE(recordedHostRoutes(), QStringList());
        const QStringList reports = os.reportTexts();
        QCOMPARE(reports.size(), 1);
        // The start and the end of the text are compared, leaving the file name after
        // /run/kelvoran/ open. The end has to be the system's own words for a full device.
        QVERIFY2(reports[0].startsWith("Route to host could not be added | could not keep a record "
                                       "of the route to 192.0.2.77: cannot write /run/kelvoran/")
                && reports[0].endsWith(QString::fromLocal8Bit(std::strerror(ENOSPC))),
            qPrintable(reports[0]));
    }

    // The routes to the name servers are taken back as laid, even when the
    // name servers changed in between; after a crash the recorded ones go.
    void routesToNameServers()
    {
        const QString wireless = m_wireless->localInterface();
        Os os;
        os.servers = { QHostAddress("192.0.2.53"), QHostAddress("0.0.0.0"), QHostAddress(),
            QHostAddress("192.0.2.54") };
        asProgram([&]() { os.os.protectRoutesToDns(); });
        QCOMPARE(hostRoutes(),
            (QStringList { "192.0.2.53 via 203.0.113.2 dev " + wireless,
                "192.0.2.54 via 203.0.113.2 dev " + wireless }));

        // The list now names a server that has no route. Removal has to go by what was laid, .53
        // and .54; going by the present list would leave both behind.
        os.servers = { QHostAddress("192.0.2.99") };
        asProgram([&]() { os.os.removeRoutesToDns(); });
        QCOMPARE(hostRoutes(), QStringList());
        QCOMPARE(os.reportTexts(), QStringList());

        // A run that crashed left its recorded routes; a later run takes back
        // those alone. A route to a present name server that no run recorded
        // is the user's own, and a route of the later run itself stays.
        {
            Os crashed;
            crashed.servers = { QHostAddress("192.0.2.53") };
            asProgram([&]() { crashed.os.protectRoutesToDns(); });
        }
        // The route of the user leads to the server that cleanUp is about to have in its list, so
        // a removal that goes by the list would wrongly take it.
        QCOMPARE(ip({ "route", "add", "192.0.2.99/32", "via", "203.0.113.2" }), 0);
        Os cleanUp;
        cleanUp.servers = os.servers;
        // The own route is laid before the leftovers are taken back, so the record holds entries
        // of two runs at once, .53 from the crashed one and .77 from this one. The layer has to
        // tell them apart.
        asProgram([&]() {
            QVERIFY(cleanUp.os.protectRouteToHost(QHostAddress("192.0.2.77")));
            cleanUp.os.removeRoutesToDns();
            cleanUp.os.removeLeftoverHostRoutes();
        });
        QCOMPARE(hostRoutes(),
            (QStringList { "192.0.2.77 via 203.0.113.2 dev " + wireless,
                "192.0.2.99 via 203.0.113.2 dev " + wireless }));
        QCOMPARE(
            recordedHostRoutes(), QStringList { "192.0.2.77/32 via 203.0.113.2 dev " + wireless });
        asProgram([&]() { QVERIFY(cleanUp.os.releaseRouteToHost(QHostAddress("192.0.2.77"))); });
        QCOMPARE(ip({ "route", "del", "192.0.2.99/32" }), 0);

        // No usable name server: nothing runs.
        cleanUp.servers = { QHostAddress("0.0.0.0"), QHostAddress() };
        LogCapture log;
        asProgram([&]() { cleanUp.os.protectRoutesToDns(); });
        QVERIFY(log.defaultLines(QtDebugMsg).contains("Warning no DNS found."));
        QCOMPARE(startedCommands(log), QStringList());
        QCOMPARE(cleanUp.reportTexts(), QStringList());
    }

    // The kernel's refusals are reported under each operation's title, and
    // the operation answers that its routes are not in place.
    void failingIpIsReported_data()
    {
        // A row names the operation, the value it must return when the kernel refuses, and the
        // title its report must carry.
        QTest::addColumn<std::function<QVariant(OsAbstraction &)>>("operation");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QString>("title");
        using Operation = std::function<QVariant(OsAbstraction &)>;
        // Wraps an operation without a return value so that it fits the column: it answers with an
        // invalid QVariant, which the row expects too. The step is captured by value because the
        // row is used after this function has returned.
        auto done = [](const std::function<void(OsAbstraction &)> &step) {
            return Operation([step](OsAbstraction &os) {
                step(os);
                return QVariant();
            });
        };
        QTest::newRow("host route") << Operation([](OsAbstraction &os) {
            return os.protectRouteToHost(QHostAddress("192.0.2.77"));
        }) << QVariant(false) << "Route to host could not be added";
        // The host was not protected beforehand, yet the row expects a refusal from the kernel.
        // Such a release therefore still asks for the route to be removed.
        QTest::newRow("host route release") << Operation([](OsAbstraction &os) {
            return os.releaseRouteToHost(QHostAddress("192.0.2.77"));
        }) << QVariant(false) << "Route to host could not be released";
        QTest::newRow("protective")
            << Operation([](OsAbstraction &os) { return os.addSimpleProtectiveSplittedRoutes(); })
            << QVariant(false) << "Simple Protective Splitted routes could not be added";
        QTest::newRow("protective IPv6 removal") << Operation([](OsAbstraction &os) {
            return os.removeSimpleProtectiveSplittedIpv6Routes();
        }) << QVariant(false) << "Simple Protective Splitted IPv6 routes could not be removed";
        // Operations that return nothing can tell of a failure just by their report, so for these
        // rows the title is the real check.
        QTest::newRow("links up") << done([](OsAbstraction &os) { os.setInterfacesUp({ "lo" }); })
                                  << QVariant() << "Interfaces cannot be set up";
        QTest::newRow("address") << Operation([](OsAbstraction &os) {
            return os.setVPNInterfaceIPV4AddressAndGateway(
                "lo", QHostAddress("192.0.2.10"), QHostAddress(), QHostAddress("192.0.2.11"));
        }) << QVariant(false) << "Address and Gateway can not be added to interface";
        QTest::newRow("split routes")
            << done([](OsAbstraction &os) { os.addFourSplittedRoutes(QHostAddress("192.0.2.11")); })
            << QVariant() << "Four Splitted routes could not be added to VPN interface";
    }

    void failingIpIsReported()
    {
        using Operation = std::function<QVariant(OsAbstraction &)>;
        QFETCH(Operation, operation);
        QFETCH(QVariant, answer);
        QFETCH(QString, title);

        // The kernel itself refuses every change.
        LinuxAbstractionOptions options;
        // The pattern "*" matches any change. The options are taken by the constructor, so this
        // has to be set before the Os is made.
        options.routeExchange = refusingChanges("*");
        Os os(options);
        QVariant given;
        asProgram([&]() { given = operation(os.os); });
        QCOMPARE(given, answer);
        // Exactly one report is expected, even for steps that ask for several routes, such as the
        // four split ones.
        QCOMPARE(os.reportTexts(),
            QStringList { title + " | RTNETLINK answers: Operation not permitted" });
    }

    // The routes of a step go in one conversation, each answered on its
    // own: a route found already there is no failure, and the first refused
    // one is reported with the kernel's words while the others go in.
    void routesOfAStepAreToldApart_data()
    {
        // "refused" is a pattern for the one change to refuse, empty for none; "added" lists the
        // quarters that must be in the table afterwards.
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<QStringList>("added");
        // Four /2 networks cover the whole IPv4 range and are more specific than a default route
        // or a /1 half, so they win over both.
        const QStringList quarters { "0.0.0.0/2", "64.0.0.0/2", "128.0.0.0/2", "192.0.0.0/2" };
        QTest::newRow("routes already there") << QString() << QStringList() << quarters;
        QTest::newRow("one route refused")
            << "route add 128.0.0.0/2 *"
            << QStringList { "Four Splitted routes could not be added to VPN interface | "
                             "RTNETLINK answers: Operation not permitted" }
            << QStringList { "0.0.0.0/2", "64.0.0.0/2", "192.0.0.0/2" };
    }

    void routesOfAStepAreToldApart()
    {
        QFETCH(QString, refused);
        QFETCH(QStringList, reports);
        QFETCH(QStringList, added);

        const QString gateway = "198.51.100.2";
        const QString suffix = " via " + gateway + " dev " + m_wired->localInterface();
        // The first and the last quarter are there beforehand, through the same gateway and
        // device, so the layer meets existing routes at both ends of its list.
        for (const char *quarter : { "0.0.0.0/2", "192.0.0.0/2" })
            QCOMPARE(ip({ "route", "add", quarter, "via", gateway }), 0);
        LinuxAbstractionOptions options;
        if (!refused.isEmpty())
            options.routeExchange = refusingChanges(refused);
        Os os(options);
        asProgram([&]() { os.os.addFourSplittedRoutes(QHostAddress(gateway)); });
        QCOMPARE(os.reportTexts(), reports);
        QCOMPARE(routes().filter("/2 "), added.replaceInStrings(QRegularExpression("$"), suffix));
        // Removal is expected to take the quarters that ip had added above as well, unlike a host
        // route that was there before.
        asProgram([&]() { os.os.removeFourSplittedRoutes(); });
        QCOMPARE(routes().filter("/2 "), QStringList());
    }

    // Adding what is there and removing what is gone is no failure.
    void repeatedProtectiveRoutes()
    {
        Os os;
        asProgram([&]() {
            QVERIFY(os.os.addSimpleProtectiveSplittedRoutes());
            QVERIFY(os.os.addSimpleProtectiveSplittedRoutes());
            QVERIFY(os.os.addSimpleProtectiveSplittedIpv6Routes());
            QVERIFY(os.os.addSimpleProtectiveSplittedIpv6Routes());
        });
        // Two halves are enough to cover the IPv4 range ahead of the default routes, which stay in
        // place. The list has two entries although the routes were added twice.
        QCOMPARE(routes().filter("blackhole"),
            (QStringList { "blackhole 0.0.0.0/1", "blackhole 128.0.0.0/1" }));
        // The second call of each pair finds nothing left to remove and must still answer true.
        asProgram([&]() {
            QVERIFY(os.os.removeSimpleProtectiveSplittedRoutes());
            QVERIFY(os.os.removeSimpleProtectiveSplittedRoutes());
            QVERIFY(os.os.removeSimpleProtectiveSplittedIpv6Routes());
            QVERIFY(os.os.removeSimpleProtectiveSplittedIpv6Routes());
        });
        QCOMPARE(routes().filter("blackhole"), QStringList());
        QCOMPARE(routes("-6").filter("unreachable"), QStringList());
        QCOMPARE(os.reportTexts(), QStringList());
    }

    // A tun device as OpenVPN leaves it, handled through the interface the OS
    // layer makes for it.
    void tunDevice()
    {
        QCOMPARE(ip({ "tuntap", "add", "dev", "kvtun0", "mode", "tun" }), 0);
        Os os;
        // The IPv6 table is noted down here because it need not be empty, so the later checks
        // compare with this state.
        const QStringList ipv6Before = routes("-6");
        asProgram([&]() {
            QSharedPointer<VpnInterface> tun = os.os.createOpenVpnInterface();
            QVERIFY(!tun->isNull());
            // The interface object is told its device before it is used, and the calls on os.os
            // name the device themselves where they need it.
            tun->setInterfaceName("kvtun0");
            os.os.initTunDevice("kvtun0");
            tun->setVPNInterfaceIPV4AddressAndGateway("kvtun0", QHostAddress("192.0.2.10"),
                QHostAddress("255.255.255.0"), QHostAddress("192.0.2.11"));
            // Set again on a reconnection: already there is no failure.
            tun->setVPNInterfaceIPV4AddressAndGateway("kvtun0", QHostAddress("192.0.2.10"),
                QHostAddress("255.255.255.0"), QHostAddress("192.0.2.11"));
            // The gateway of these routes is the peer address set just above. Without that address
            // the kernel would have no way to reach it and would refuse the routes.
            tun->addFourSplittedRoutes(QHostAddress("192.0.2.11"));
            tun->addFourSplittedRoutes(QHostAddress("192.0.2.11"));
            // Both IPv6 calls are expected to leave the IPv6 table as it was on this device, and
            // to do so without a report.
            tun->addFourSplittedIpv6Routes(QHostAddress("2001:db8::1"));
            tun->addFourSplittedIpv6RoutesToDevice("kvtun0");
        });
        QCOMPARE(addresses("kvtun0"), QStringList { "192.0.2.10 peer 192.0.2.11/32" });
        const QStringList added = routes();
        for (const char *quarter : { "0.0.0.0/2", "64.0.0.0/2", "128.0.0.0/2", "192.0.0.0/2" })
            QVERIFY2(added.contains(QString(quarter) + " via 192.0.2.11 dev kvtun0"),
                qPrintable(added.join('\n')));
        QCOMPARE(routes("-6"), ipv6Before);

        asProgram([&]() {
            os.os.removeFourSplittedRoutes();
            os.os.removeFourSplittedIpv6Routes();
            // The call names the local address alone. It succeeds here because the same Os set the
            // address and so can know its peer, which the kernel needs in order to find it.
            os.os.removeVPNInterfaceIPV4Address("kvtun0", QHostAddress("192.0.2.10"));
        });
        QCOMPARE(routes().filter("/2 "), QStringList());
        QCOMPARE(addresses("kvtun0"), QStringList());
        QCOMPARE(routes("-6"), ipv6Before);
        QCOMPARE(os.reportTexts(), QStringList());
        QCOMPARE(ip({ "tuntap", "del", "dev", "kvtun0", "mode", "tun" }), 0);
    }

    // Without knowing the peer (a later run) the address is not found; that
    // is reported, not passed over.
    void addressOfAnotherRun()
    {
        QCOMPARE(ip({ "tuntap", "add", "dev", "kvtun0", "mode", "tun" }), 0);
        // The address is added by ip, so the Os made below has not seen its peer.
        QCOMPARE(ip({ "addr", "add", "192.0.2.10/32", "peer", "192.0.2.11", "dev", "kvtun0" }), 0);
        Os os;
        asProgram(
            [&]() { os.os.removeVPNInterfaceIPV4Address("kvtun0", QHostAddress("192.0.2.10")); });
        // The kernel's own explanation follows the error text in parentheses, and the report has
        // to carry both.
        QCOMPARE(os.reportTexts(),
            QStringList {
                "Address can not be removed from interface | RTNETLINK answers: Cannot assign "
                "requested address (ipv4: Address not found)" });
        QCOMPARE(ip({ "tuntap", "del", "dev", "kvtun0", "mode", "tun" }), 0);
    }

    // Only a WireGuard link goes by the name from the settings.
    void wireGuardCleanUp_data()
    {
        // The columns are the kind of link that bears the name, the wg command the layer is given,
        // and whether the link must be gone afterwards.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("wgPath");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("userspace WireGuard") << "wireguard-go"
                                             << "/usr/bin/wg" << true;
        QTest::newRow("veth") << "veth"
                              << "/usr/bin/wg" << false;
        QTest::newRow("plain tun") << "tun"
                                   << "/usr/bin/wg" << false;
        // The link is a real WireGuard one, but without the wg command the layer cannot tell, so
        // it has to leave the link alone.
        QTest::newRow("WireGuard without wg") << "wireguard-go"
                                              << "/nonexistent/wg" << false;
    }

    void wireGuardCleanUp()
    {
        QFETCH(QString, kind);
        QFETCH(QString, wgPath);
        QFETCH(bool, deleted);

        const QString name = "kelvoran-wg";
        // Declared outside the branches so that the link's owner lives until the end of the test.
        // Inside the branch it would be gone before the clean-up ran.
        std::unique_ptr<LocalWireGuardLink> wireGuard;
        if (kind == "wireguard-go")
            wireGuard = std::make_unique<LocalWireGuardLink>(name);
        else if (kind == "veth")
            QCOMPARE(
                ip({ "link", "add", name, "type", "veth", "peer", "name", "kelvoran-wg-p" }), 0);
        else
            QCOMPARE(ip({ "tuntap", "add", "dev", name, "mode", "tun" }), 0);
        // Polls instead of asking once, since a link made by a userspace process may appear a
        // little after its start.
        QTRY_VERIFY(linkExists(name));
        // What an outside-DNS guard of a crashed run leaves: its chain.
        QCOMPARE(NamespaceSandbox::run("iptables", { "-N", "KELVORAN_DNSBLOCKER_OUTPUT" }), 0);

        Os os(LinuxAbstractionOptions(), wgPath);
        LogCapture log;
        asProgram([&]() { os.os.cleanUpWireGuardInterface(name); });
        QCOMPARE(linkExists(name), !deleted);
        // iptables ends with 1 when the chain does not exist. The chain must be gone in each row,
        // also where the link itself is kept.
        QCOMPARE(
            NamespaceSandbox::run("iptables", { "-L", "KELVORAN_DNSBLOCKER_OUTPUT", "-n" }), 1);
        if (wgPath.startsWith("/nonexistent"))
            QVERIFY(log.lines(QtWarningMsg)
                        .contains("WireGuard: wireguard command not found - nothing to cleanup"));
        QCOMPARE(os.reportTexts(), QStringList());
        // Takes away a link that the layer was right to keep. Where it was deleted already the
        // command fails, so its result is not checked.
        ip({ "link", "del", name });
    }

    // The wired links of the namespace, not loopback; an older version's
    // choice for one of them is removed.
    void networkInterfaces()
    {
        Os os;
        QList<NetworkInterfaceEntry> entries;
        asProgram([&]() { entries = os.os.getNetworkInterfaces(); });
        QStringList names;
        for (const NetworkInterfaceEntry &entry : entries) {
            QCOMPARE(entry.bearerType(), 1);
            names.append(entry.name());
        }
        // The order of the interfaces is not part of what is checked, so both lists are sorted
        // before they are compared.
        names.sort();
        QStringList expected { m_wired->localInterface(), m_wireless->localInterface() };
        expected.sort();
        QCOMPARE(names, expected);

        QTemporaryDir dir;
        QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
        // The key is made of a number and the device name. The entries have bearer type 1, so the
        // key with 1 must be removed and the one with 2 for the same device must stay.
        const QString key = "internet-kill-switch-interface.1." + m_wired->localInterface();
        settings.setValue(key, true);
        settings.setValue("internet-kill-switch-interface.2." + m_wired->localInterface(), true);
        // Called for both entries, although the wireless link has no key here; removing a missing
        // key changes nothing.
        for (const NetworkInterfaceEntry &entry : entries)
            entry.removeKillSwitchSetting(settings);
        QVERIFY(!settings.contains(key));
        QVERIFY(settings.contains("internet-kill-switch-interface.2." + m_wired->localInterface()));
    }

    // The sysctl says whether IPv6 is disabled, so the expected answer is the opposite of its
    // value: "1" gives false and "0" gives true.
    void ipv6Switch_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("disabled") << "1" << false;
        QTest::newRow("enabled") << "0" << true;
    }

    void ipv6Switch()
    {
        QFETCH(QString, value);
        QFETCH(bool, enabled);

        QCOMPARE(
            NamespaceSandbox::run("sysctl", { "-w", "net.ipv6.conf.all.disable_ipv6=" + value }),
            0);
        Os os;
        asProgram([&]() { QCOMPARE(os.os.isIPv6Enabled(), enabled); });
        // Neither init() nor cleanup() sets this switch back, so it is done here. A failed
        // comparison above leaves just the lambda, so this line is still reached.
        NamespaceSandbox::run("sysctl", { "-w", "net.ipv6.conf.all.disable_ipv6=0" });
    }

private:
    // Both peers are made anew by init() and destroyed by cleanup(), so a test may pull a default
    // route or fill a peer with addresses without touching the next one. Their local interface
    // names are asked for, not assumed.
    std::unique_ptr<PeerNamespace> m_wired;
    std::unique_ptr<PeerNamespace> m_wireless;
};

// The class with Q_OBJECT is declared in a source file and not in a header, so the code moc makes
// for it has to be included after it.
KELVORAN_ROOT_TEST_MAIN(TestLinuxRoutes)
#include "tst_linuxroutes.moc"
