#include "KernelRefusal.h"
#include "NamespaceSandbox.h"
#include "PeerNamespace.h"
#include "RecordingPeers.h"
#include "TestMain.h"
#include "TestUser.h"
#include "events/UpDownEnvironment.h"
#include "os/linux/LinuxAbstractionImpl.h"
#include "os/linux/ToolLocator.h"
#include "protection/VpnInterface.h"
#include "protection/linux/LinuxNetworkProtectionFactory.h"
#include "serverlist/NullConnectionParameters.h"
#include "tunnels/openconnect/runVpncScript.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <memory>

using kelvoran::test::NamespaceSandbox;
using kelvoran::test::PeerNamespace;
using kelvoran::test::RecordingFrontend;
using kelvoran::test::refusingChanges;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;
using Variables = QMap<QString, QString>;

namespace {

const QString gateway = QStringLiteral("198.51.100.10");
const QString tun = QStringLiteral("kelvoran-oc");

int ip(const QStringList &arguments)
{
    return NamespaceSandbox::run("ip", arguments);
}

QJsonArray ipJson(const QStringList &arguments)
{
    QString output;
    NamespaceSandbox::run("ip", QStringList { "-j" } + arguments, &output);
    return QJsonDocument::fromJson(output.toUtf8()).array();
}

// The kernel's IPv4 routes of the main table, "destination [via gateway] dev
// device", sorted.
QStringList routes()
{
    QStringList found;
    for (const QJsonValue &route : ipJson({ "-4", "route", "show" })) {
        QString text = route["dst"].toString();
        if (route.toObject().contains("gateway"))
            text += " via " + route["gateway"].toString();
        found.append(text + " dev " + route["dev"].toString());
    }
    found.sort();
    return found;
}

// Whether the tun is up, and its IPv4 addresses as "local[ peer address]/prefix".
QStringList tunState()
{
    QStringList found;
    for (const QJsonValue &link : ipJson({ "addr", "show", "dev", tun })) {
        if (link["flags"].toArray().contains(QJsonValue(QStringLiteral("UP"))))
            found.append("up");
        for (const QJsonValue &address : link["addr_info"].toArray()) {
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

Variables scriptVariables(const QString &reason)
{
    return { { "reason", reason }, { "TUNDEV", tun }, { "VPNGATEWAY", gateway },
        { "INTERNAL_IP4_ADDRESS", "203.0.113.200" },
        { "INTERNAL_IP4_NETMASK", "255.255.255.192" } };
}

// The program's own OS layer, with ip looked for in the given places and the
// route changes sent through the given exchange, and the failures it reports.
struct Os {
    explicit Os(const QStringList &ipCandidates = ToolLocator::ipCandidates(),
        const RouteNetlink::Exchange &routes = RouteNetlink::exchange)
        : os(std::make_unique<LinuxNetworkProtectionFactory>(), options(ipCandidates, routes)),
          tunInterface(os.createOpenConnectInterface()),
          reports(&os, &OsAbstraction::errorMessage)
    {
    }
    static LinuxAbstractionOptions options(
        const QStringList &ipCandidates, const RouteNetlink::Exchange &routes)
    {
        LinuxAbstractionOptions options;
        options.ipCandidates = ipCandidates;
        options.routeExchange = routes;
        return options;
    }

    // One run of the script as the program does it: with the ids it runs with,
    // root only as saved id.
    bool run(const QString &reason, const Variables &changed = {})
    {
        UpDownEnvironment environment;
        Variables variables = scriptVariables(reason);
        variables.insert(changed);
        for (auto it = variables.cbegin(); it != variables.cend(); ++it)
            environment.addVariable(it.key() + "=" + it.value());
        RecordingFrontend frontend;
        ScopedUserIds user;
        if (!user.isDropped())
            return false;
        return runVpncScript(&os, tunInterface, QSharedPointer<NullConnectionParameters>::create(),
            &frontend, environment, QHostAddress(gateway));
    }

    LinuxAbstractionImpl os;
    QSharedPointer<VpnInterface> tunInterface;
    QSignalSpy reports;
};

} // namespace

// The script's runs against the real OS layer and ip in the test's own
// namespace: a tun "kelvoran-oc" as openconnect makes it, and two outer links,
// the default route through the first.
class TestVpncScriptLinux : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
    }

    void init()
    {
        m_first = std::make_unique<PeerNamespace>("vsfirst", "192.0.2.2/25", "192.0.2.1/25");
        m_second = std::make_unique<PeerNamespace>("vssecond", "192.0.2.130/25", "192.0.2.129/25");
        QVERIFY(m_first->isUp() && m_second->isUp());
        QCOMPARE(ip({ "route", "add", "default", "via", "192.0.2.1" }), 0);
        QCOMPARE(ip({ "tuntap", "add", "dev", tun, "mode", "tun" }), 0);
    }

    void cleanup()
    {
        m_first.reset();
        m_second.reset();
        ip({ "route", "flush", "table", "main" });
        ip({ "link", "del", tun });
    }

    // "connect" routes the gateway through the default route and everything
    // else through the tun; "reconnecting" routes the gateway through the
    // default route of now; "disconnect" leaves what was there before.
    void runsChangeTheKernel()
    {
        const QString first = m_first->localInterface();
        const QString second = m_second->localInterface();
        const QStringList before = routes();
        Os os;

        QVERIFY(os.run("connect"));
        QCOMPARE(tunState(), (QStringList { "up", "203.0.113.200/32" }));
        QStringList expected = before
            + QStringList { gateway + " via 192.0.2.1 dev " + first, "0.0.0.0/2 dev " + tun,
                  "64.0.0.0/2 dev " + tun, "128.0.0.0/2 dev " + tun, "192.0.0.0/2 dev " + tun };
        expected.sort();
        QCOMPARE(routes(), expected);

        QCOMPARE(ip({ "route", "replace", "default", "via", "192.0.2.129" }), 0);
        const QStringList moved = routes();
        QVERIFY(os.run("reconnecting"));
        expected = moved;
        expected.replaceInStrings(
            gateway + " via 192.0.2.1 dev " + first, gateway + " via 192.0.2.129 dev " + second);
        QCOMPARE(routes(), expected);
        QCOMPARE(tunState(), (QStringList { "up", "203.0.113.200/32" }));

        QVERIFY(os.run("disconnect"));
        QCOMPARE(tunState(), QStringList { "up" });
        expected = before;
        expected.replaceInStrings(
            "default via 192.0.2.1 dev " + first, "default via 192.0.2.129 dev " + second);
        QCOMPARE(routes(), expected);
        QCOMPARE(os.reports.count(), 0);
    }

    // One ip step the kernel refuses fails the whole run, reported by the OS
    // layer; a "disconnect" afterwards still leaves what was there before.
    void refusedStepFailsTheRun_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("refused"); // a shell pattern of the change in ip's words
        QTest::newRow("connect: gateway route") << "connect"
                                                << "route add " + gateway + "/32 *";
        QTest::newRow("connect: link up") << "connect"
                                          << "link set *";
        QTest::newRow("connect: address") << "connect"
                                          << "addr*add*";
        QTest::newRow("connect: tunnel routes") << "connect"
                                                << "route add 128.0.0.0/2 *";
        QTest::newRow("reconnecting: gateway route") << "reconnecting"
                                                     << "route add " + gateway + "/32 *";
        QTest::newRow("disconnect: tunnel routes") << "disconnect"
                                                   << "route del* 64.0.0.0/2*";
        QTest::newRow("disconnect: address") << "disconnect"
                                             << "addr*del*";
    }

    void refusedStepFailsTheRun()
    {
        QFETCH(QString, reason);
        QFETCH(QString, refused);
        // Once refusing, the kernel itself refuses the matching change.
        bool refusing = false;
        const RouteNetlink::Exchange refusal = refusingChanges(refused);
        const RouteNetlink::Exchange exchange = [&](const QList<NetlinkRequest> &requests) {
            return refusing ? refusal(requests) : RouteNetlink::exchange(requests);
        };

        const QStringList before = ::routes();
        Os os(ToolLocator::ipCandidates(), exchange);
        if (reason != "connect")
            QVERIFY(os.run("connect"));
        refusing = true;
        QVERIFY(!os.run(reason));
        QVERIFY(os.reports.count() >= 1);
        QVERIFY2(os.reports.first().at(1).toString().contains("Operation not permitted"),
            qPrintable(os.reports.first().at(1).toString()));

        refusing = false;
        os.run("disconnect");
        QCOMPARE(::routes(), before);
        QCOMPARE(tunState().filter("/"), QStringList());
    }

    // Values naming something else than this attempt's own tun reach no ip
    // run: the outer link keeps its address and routes.
    void foreignInterfaceIsLeftAlone_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::newRow("connect") << "connect";
        QTest::newRow("disconnect") << "disconnect";
    }

    void foreignInterfaceIsLeftAlone()
    {
        QFETCH(QString, reason);
        const QString outer = m_first->localInterface();
        const auto addresses = [&outer] {
            return ipJson({ "-4", "addr", "show", "dev", outer }).at(0)["addr_info"].toArray();
        };
        const QJsonArray addressesBefore = addresses();
        QVERIFY(!addressesBefore.isEmpty());
        const QStringList before = routes();
        Os os;
        QVERIFY(!os.run(reason, { { "TUNDEV", outer } }));
        QCOMPARE(addresses(), addressesBefore);
        QCOMPARE(routes(), before);
        QCOMPARE(tunState(), QStringList());
        QCOMPARE(os.reports.count(), 0);
    }

private:
    std::unique_ptr<PeerNamespace> m_first;
    std::unique_ptr<PeerNamespace> m_second;
};

KELVORAN_ROOT_TEST_MAIN(TestVpncScriptLinux)
#include "tst_vpncscriptlinux.moc"
