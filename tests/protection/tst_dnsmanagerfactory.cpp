// Which DNS manager each preference gives, and what the OS layer makes of a
// manager that cannot be built.
#include "TestMain.h"

#include "os/ResolveCtlNotFound.h"
#include "os/linux/LinuxAbstractionImpl.h"
#include "protection/linux/LinuxNetworkProtectionFactory.h"
#include "protection/linux/ResolvConf.h"
#include "protection/linux/SystemdResolve.h"
#include "protection/linux/createDnsManager.h"
#include "settings/BackendSettings.h"
#include "settings/DnsManagerPreference.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

namespace {

const QString notFoundMessage = QStringLiteral(
    "Error: \"resolvectl\" command not found in /sbin nor in /bin folder.\n"
    "Check that your system support \"Systemd\" and that \"systemd-resolved\" service is active.");

// An id no stored value gives: anything but 2 still means resolv.conf.
class UnknownPreference : public DnsManagerPreference {
public:
    // The id is what matters here: the factory's choice for 7 must fall to resolv.conf, as the
    // "unknown id" row expects.
    UnknownPreference() : DnsManagerPreference(7) { }
    QString displayName() const override { return QStringLiteral("unknown"); }
    QString key() const override { return QStringLiteral("unknown"); }
};

// These are the two real paths that the error message names. Tests that use the default tools
// depend on the machine, so they ask here which result to expect.
bool machineHasResolveCtl()
{
    return QFile::exists(QStringLiteral("/sbin/resolvectl"))
        || QFile::exists(QStringLiteral("/bin/resolvectl"));
}

// Tells the managers apart by their dynamic type. The pointer is just borrowed, and null gives
// "other", because a dynamic_cast of null is null.
QString kind(DnsManager *manager)
{
    if (dynamic_cast<SystemdResolve *>(manager))
        return QStringLiteral("systemd-resolved");
    if (dynamic_cast<ResolvConf *>(manager))
        return QStringLiteral("resolv.conf");
    return QStringLiteral("other");
}

using DnsOperation = std::function<void(OsAbstraction &)>;

} // namespace

// QtTest keeps column values by meta type, so the std::function must be declared before
// addColumn() and QFETCH can use it. The macro specialises a Qt template and therefore stands
// outside the unnamed namespace.
Q_DECLARE_METATYPE(DnsOperation)

class TestDnsManagerFactory : public QObject {
    Q_OBJECT

private slots:
    void preferenceChoosesTheManager_data()
    {
        // Static because the row stores a bare pointer, and the test function reads it after this
        // function has returned.
        static UnknownPreference unknown;
        QTest::addColumn<DnsManagerPreference *>("preference");
        QTest::addColumn<QString>("expected");
        // QtTest requires a streamed value to have exactly the column's type, hence the casts to
        // the base class pointer in each row.
        QTest::newRow("default") << static_cast<DnsManagerPreference *>(
            DnsManagerPreference::defaultManager())
                                 << "resolv.conf";
        QTest::newRow("resolv.conf")
            << static_cast<DnsManagerPreference *>(DnsManagerPreference::linuxResolvConf())
            << "resolv.conf";
        QTest::newRow("systemd-resolved")
            << static_cast<DnsManagerPreference *>(DnsManagerPreference::linuxSystemD())
            << "systemd-resolved";
        QTest::newRow("unknown id")
            << static_cast<DnsManagerPreference *>(&unknown) << "resolv.conf";
    }

    void preferenceChoosesTheManager()
    {
        QFETCH(DnsManagerPreference *, preference);
        QFETCH(QString, expected);
        // Existence is all the constructor looks at.
        QTemporaryDir dir;
        // An empty file is enough to stand for the tool. The first candidate below is never
        // created, so the search has to go on to the second one to find it.
        QFile resolveCtl(dir.filePath("resolvectl"));
        QVERIFY(resolveCtl.open(QIODevice::WriteOnly));
        resolveCtl.close();
        SystemdResolveTools tools;
        tools.resolveCtlCandidates
            = QStringList { dir.filePath("sbin-resolvectl"), resolveCtl.fileName() };
        // The temporary smart pointer lives until the end of the full expression, so the manager
        // still exists while kind() looks at it.
        QCOMPARE(kind(createDnsManager(preference, tools).data()), expected);
    }

    void missingResolveCtlIsThrownThrough()
    {
        QTemporaryDir dir;
        SystemdResolveTools tools;
        // Neither subdirectory is created, so both candidates are missing whatever the machine has
        // installed.
        tools.resolveCtlCandidates
            = QStringList { dir.filePath("sbin/resolvectl"), dir.filePath("bin/resolvectl") };
        try {
            createDnsManager(DnsManagerPreference::linuxSystemD(), tools);
            QFAIL("a manager without resolvectl");
        } catch (const ResolveCtlNotFound &notFound) {
            QCOMPARE(notFound.message(), notFoundMessage);
            // Pins the length of the expected literal too: a change made to both texts alike would
            // pass the comparison above, but not this check if the length changed.
            QCOMPARE(notFound.message().size(), 154);
        }
    }

    // The OS layer's factory follows what the settings hold at each call.
    void protectionFactoryFollowsTheSettings()
    {
        // One factory object serves both settings, so a preference read once at construction would
        // fail the second half of this test.
        LinuxNetworkProtectionFactory factory;
        BackendSettings().setDnsManagerPreference(DnsManagerPreference::linuxResolvConf());
        QCOMPARE(kind(factory.createDnsManager().data()), QStringLiteral("resolv.conf"));
        BackendSettings().setDnsManagerPreference(DnsManagerPreference::linuxSystemD());
        // This call looks for the real tool, so either outcome can be right. Each branch checks
        // that the machine agrees: a manager needs an installed resolvectl, an exception needs it
        // to be absent.
        try {
            QCOMPARE(kind(factory.createDnsManager().data()), QStringLiteral("systemd-resolved"));
            QVERIFY(machineHasResolveCtl());
        } catch (const ResolveCtlNotFound &) {
            QVERIFY(!machineHasResolveCtl());
        }
    }

    // Each DNS operation of the OS layer reports the missing tool under its
    // own title and answers its fallback. Only operations that could change
    // nothing even with another manager are run here.
    void osLayerReportsTheMissingTool_data()
    {
        QTest::addColumn<DnsOperation>("operation");
        QTest::addColumn<QString>("title");
        // The fallback of the reading operations is an empty list, checked inside the lambda. The
        // operations that return nothing are judged by their error report alone.
        QTest::newRow("servers of a link") << DnsOperation([](OsAbstraction &os) {
            QCOMPARE(os.getNameServersOfInterface("tun0"), QList<QHostAddress>());
        }) << "Could not retrieve DNS addresses";
        QTest::newRow("system servers") << DnsOperation([](OsAbstraction &os) {
            QCOMPARE(os.getNameServers(), QList<QHostAddress>());
        }) << "Could not retrieve DNS addresses";
        QTest::newRow("no servers for the up interfaces")
            << DnsOperation([](OsAbstraction &os) { os.setNameServersToUpInterfaces("start", {}); })
            << "Could not set NameServers";
        QTest::newRow("restore a layer")
            << DnsOperation([](OsAbstraction &os) { os.restoreNameServers("start"); })
            << "Could not restore NameServers";
    }

    void osLayerReportsTheMissingTool()
    {
        QFETCH(DnsOperation, operation);
        QFETCH(QString, title);
        // With the tool present the manager would be built and no error reported, so there would
        // be nothing to check.
        if (machineHasResolveCtl())
            QSKIP("resolvectl is on this machine");
        BackendSettings().setDnsManagerPreference(DnsManagerPreference::linuxSystemD());
        LinuxAbstractionOptions options;
        options.unamePath.clear();
        LinuxAbstractionImpl os(std::make_unique<LinuxNetworkProtectionFactory>(), options);
        // The spy must be in place before the operation runs, since the report is sent during the
        // call. Its first argument is the title and its second the text of the exception.
        QSignalSpy errors(&os, &OsAbstraction::errorMessage);
        operation(os);
        // Exactly one report: the operation must neither swallow the exception nor tell the user
        // twice.
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), title);
        QCOMPARE(errors.at(0).at(1).toString(), notFoundMessage);
    }
};

KELVORAN_TEST_MAIN(TestDnsManagerFactory)
#include "tst_dnsmanagerfactory.moc"
