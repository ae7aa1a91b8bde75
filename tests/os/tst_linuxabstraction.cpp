/*
 * Drives the Linux OS layer through its OsAbstraction interface. Fixture sets it on a recording
 * protection factory, which notes requests as strings, and points it at ip paths that do not
 * exist, so operations fail with a report before a command runs. The data functions store the
 * operations as std::function values, and one test body runs them all and compares the answer, the
 * errorMessage signals, the log and the recorded calls. Other options redirect the system files it
 * reads to files in a temporary directory.
 */
#include "LogCapture.h"
#include "NullOsAbstraction.h"
#include "RecordingProtectionFactory.h"
#include "TestMain.h"
#include "TestTime.h"

#include "model/WireGuardConfig.h"
#include "os/linux/LinuxAbstractionImpl.h"
#include "protection/createOsAbstraction.h"
#include "protection/linux/LinuxNetworkProtectionFactory.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <functional>

using kelvoran::test::LogCapture;

namespace {

// The tests compare the full text, so a change of wording in the OS layer has to be made here too,
// down to the line break.
const QString ipMissing = "Error: \"ip\" command not found in /sbin nor in /bin folder.\n"
                          "Check the existence of the \"ip\" utility and try again";
// Expected as the detail of every name-server report when the recording factory plays a missing
// resolvectl.
const QString missingResolvectl
    = "Error: \"resolvectl\" command not found in /sbin nor in /bin folder.\n"
      "Check that your system support \"Systemd\" and that \"systemd-resolved\" service is active.";

using Operation = std::function<QVariant(OsAbstraction &)>;
using Create = std::function<QSharedPointer<VpnInterface>(OsAbstraction &)>;
using CleanUp = std::function<void(OsAbstraction &)>;

// The OS layer over a recording protection layer, with no ip tool unless one
// is given, so no unit test changes the machine.
struct Fixture {
    // The constructor of the OS layer already logs the system information, so a test that compares
    // the whole log creates its LogCapture after the fixture.
    explicit Fixture(const LinuxAbstractionOptions &options = withoutIp())
    {
        auto recording = std::make_unique<RecordingProtectionFactory>(&calls);
        // Taken before the move, because afterwards the OS layer owns the factory and the unique
        // pointer here is empty.
        factory = recording.get();
        os = std::make_unique<LinuxAbstractionImpl>(std::move(recording), options);
    }
    static LinuxAbstractionOptions withoutIp()
    {
        LinuxAbstractionOptions options;
        // Neither path exists, so the search fails the same way on any machine, whether ip is
        // installed or not.
        options.ipCandidates = QStringList { "/nonexistent/sbin/ip", "/nonexistent/bin/ip" };
        options.lsbReleasePath = "/nonexistent/lsb-release";
        return options;
    }

    // Declared before os on purpose: members are destroyed in reverse order, so the list outlives
    // the factory that holds a pointer to it.
    QStringList calls;
    // Not owned; valid as long as os lives. Tests use it to set what the factory answers, after
    // construction and before the operation.
    RecordingProtectionFactory *factory;
    std::unique_ptr<LinuxAbstractionImpl> os;
};

// Turns each errorMessage signal into one line of title and detail, so that the number, order and
// text of the reports are checked in a single comparison.
QStringList reports(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &report : spy)
        texts.append(report.at(0).toString() + " | " + report.at(1).toString());
    return texts;
}

// Returns the path, or an empty string on failure, which callers check with isEmpty(). A short
// write counts as a failure as well.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content,
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    // Closed first, so that the content is complete for the reader and a script is no longer open
    // for writing when it is run.
    file.close();
    file.setPermissions(permissions);
    return path;
}

// The exit code of the script is that of the last command in the body, unless the body exits by
// itself.
QString script(const QTemporaryDir &dir, const QString &name, const QByteArray &body)
{
    return writeFile(dir, name, "#!/bin/sh\n" + body + "\n",
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

// These types can travel in a QVariant, and so in a test column, only when declared as meta types.
// The macro has to stand outside any namespace, hence its place after the unnamed one.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Create)
Q_DECLARE_METATYPE(CleanUp)
Q_DECLARE_METATYPE(QList<QHostAddress>)

// What the Linux OS layer answers without changing the machine: its log at
// start, its fixed answers, its reports when ip or resolvectl is missing, and
// what it asks of the protection layer.
class TestLinuxAbstraction : public QObject {
    Q_OBJECT

private slots:
    // The first column selects the set-up: the word directory makes a directory at the path, an
    // empty value uses the defaults of the system, and anything else is the content of the file.
    void systemInfo_data()
    {
        QTest::addColumn<QByteArray>("lsbRelease");
        QTest::addColumn<QStringList>("lsbLines");
        // A directory exists and cannot be read as a file, whoever runs the test.
        QTest::newRow("unreadable") << QByteArray("directory") << QStringList { "[not readable]" };
        // Blanks and tabs around a line are cut off, while the blank third line is kept and shows
        // as an empty pair of quotes.
        QTest::newRow("four lines")
            << QByteArray("DISTRIB_ID=Ubuntu\n  DISTRIB_RELEASE=22.04\t\n\nDISTRIB_CODENAME=jammy")
            << QStringList { "[init]", "\"DISTRIB_ID=Ubuntu\"", "\"DISTRIB_RELEASE=22.04\"", "\"\"",
                   "\"DISTRIB_CODENAME=jammy\"", "[end]" };
        // This machine is Debian 12, which has no /etc/lsb-release.
        QTest::newRow("the system's") << QByteArray() << QStringList { "[not found]" };
    }

    void systemInfo()
    {
        QFETCH(QByteArray, lsbRelease);
        QFETCH(QStringList, lsbLines);

        QTemporaryDir dir;
        // Starts before the OS layer is made, since the information is written during
        // construction.
        LogCapture log;
        if (lsbRelease.isEmpty()) {
            // The expected "[not found]" rests on this, so a machine that has the file fails here
            // with a clear cause.
            QVERIFY(!QFile::exists("/etc/lsb-release"));
            QVERIFY(createOsAbstraction());
        } else {
            LinuxAbstractionOptions options;
            options.lsbReleasePath = dir.filePath("lsb-release");
            if (lsbRelease == "directory")
                QVERIFY(QDir(dir.path()).mkdir("lsb-release"));
            else
                QVERIFY(!writeFile(dir, "lsb-release", lsbRelease).isEmpty());
            QStringList calls;
            // Made and thrown away at once: nothing is called on it, and the log of its
            // construction is all this test needs.
            LinuxAbstractionImpl os(std::make_unique<RecordingProtectionFactory>(&calls), options);
        }

        QStringList expected { "Printing System Info", "Qt System Info ==>> [init]",
            "Qt System Info ==>> currentCpuArchitecture \"" + QSysInfo::currentCpuArchitecture()
                + "\"",
            "Qt System Info ==>> prettyProductName \"" + QSysInfo::prettyProductName() + "\"",
            "Qt System Info ==>> productType \"" + QSysInfo::productType() + "\"",
            "Qt System Info ==>> productVersion \"" + QSysInfo::productVersion() + "\"",
            "Qt System Info ==>> [end]" };
        for (const QString &line : lsbLines)
            expected.append("Printing lsb-release file ==>> " + line);
        const QStringList lines = log.defaultLines(QtDebugMsg);
        // Compares only the beginning, because the lines about uname follow and depend on the
        // machine.
        QCOMPARE(lines.mid(0, expected.size()), expected);
        // Then uname, run once, with what it answered.
        const QStringList uname = lines.mid(expected.size());
        QCOMPARE(uname.filter("Starting uname").size(), 1);
        QVERIFY2(uname.filter("Starting uname").first().endsWith("\"-srvmpio\""),
            qPrintable(uname.join('\n')));
        // The option -o of uname asks for the operating system, which is GNU/Linux here; finding
        // it shows that the output was logged and not just the start.
        QVERIFY2(!uname.filter("GNU/Linux").isEmpty(), qPrintable(uname.join('\n')));
    }

    // The answers of the base that Linux keeps, and the fixed ones of its own.
    void fixedAnswers_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QString>("logLine");
        // Takes the operation as a parameter of type Operation, so the lambda is converted on the
        // way in. A bare lambda in newRow would not match the type of the column.
        auto row = [](const char *name, Operation operation, const QVariant &answer,
                       const QString &logLine = QString()) {
            QTest::newRow(name) << operation << answer << logLine;
        };
        row(
            "isTunTapProblemDetected",
            [](OsAbstraction &os) { return os.isTunTapProblemDetected(); }, false);
        row(
            "reinstallTunTapDriver", [](OsAbstraction &os) { return os.reinstallTunTapDriver(); },
            true);
        row(
            "hasAccessibilityPermission",
            [](OsAbstraction &os) { return os.hasAccessibilityPermission(); }, true);
        row(
            "stopWebRtcLeakPrevention",
            [](OsAbstraction &os) { return os.stopWebRtcLeakPrevention(); }, true);
        row(
            "startWebRtcLeakPrevention",
            [](OsAbstraction &os) { return os.startWebRtcLeakPrevention(); }, true);
        // Installing is declared impossible, yet installWireGuard in the next row still answers
        // true. Callers cannot read a finished installation from that answer.
        row(
            "canInstallWireGuard", [](OsAbstraction &os) { return os.canInstallWireGuard(); },
            false);
        row(
            "installWireGuard", [](OsAbstraction &os) { return os.installWireGuard(); }, true);
        row(
            "isFirewallAlreadyActive",
            [](OsAbstraction &os) { return os.isFirewallAlreadyActive(); }, false);
        row(
            "bindIpv6", [](OsAbstraction &os) { return os.bindIpv6(); }, true);
        row(
            "unbindIpv6", [](OsAbstraction &os) { return os.unbindIpv6(); }, true);
        // The text is fixed: the fixture's own candidates are different paths, and they do not
        // appear in it.
        row(
            "routingTableManagerProgram",
            [](OsAbstraction &os) { return os.routingTableManagerProgram(); },
            "/sbin/ip or /bin/ip");
        // The test machines are x86-64.
        row(
            "isWsTunnelSupported", [](OsAbstraction &os) { return os.isWsTunnelSupported(); },
            true);
        // The path is put together from the directory of the running program, here that of the
        // test; nothing in this row asks for the file to exist.
        row(
            "wsTunnelProgramPath", [](OsAbstraction &os) { return os.wsTunnelProgramPath(); },
            QCoreApplication::applicationDirPath() + "/wstunnel-7_9_2-linux-amd64");
        // An operation without a result is wrapped to return an invalid QVariant, which equals the
        // QVariant() expected. Of all the rows this one alone expects a log line.
        row(
            "restoreSystemDHCPNameServer",
            [](OsAbstraction &os) {
                os.restoreSystemDHCPNameServer();
                return QVariant();
            },
            QVariant(), "RestoreSystemDHCPNameServer Warning: this option is not implemented yet!");
        row(
            "onVpnTerminated",
            [](OsAbstraction &os) {
                os.onVpnTerminated();
                return QVariant();
            },
            QVariant());
    }

    void fixedAnswers()
    {
        QFETCH(Operation, operation);
        QFETCH(QVariant, answer);
        QFETCH(QString, logLine);

        Fixture fixture;
        // Created before the operation runs, as signals sent earlier are not recorded.
        QSignalSpy spy(fixture.os.get(), &OsAbstraction::errorMessage);
        LogCapture log;
        QCOMPARE(operation(*fixture.os), answer);
        // The whole log is compared, so an operation that begins to log something extra fails its
        // row.
        QCOMPARE(log.lines(), logLine.isEmpty() ? QStringList() : QStringList { logLine });
        QCOMPARE(spy.count(), 0);
        // These answers have to come without asking the protection layer for anything.
        QCOMPARE(fixture.calls, QStringList());
    }

    // Without ip every operation that needs it reports its own title with the
    // missing tool as detail, and answers its fallback.
    void missingIp_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QString>("title");
        // The title serves as the name of the row too, so a failure shows at once which report was
        // wrong.
        auto row = [](const char *title, Operation operation, const QVariant &answer = QVariant()) {
            QTest::newRow(title) << operation << answer << QString(title);
        };
        // Makes an operation with an invalid answer out of a step that returns nothing. The step
        // is captured by value, because it runs after this function has returned.
        auto done = [](const std::function<void(OsAbstraction &)> &step) {
            return [step](OsAbstraction &os) {
                step(os);
                return QVariant();
            };
        };
        // Both come from address ranges reserved for documentation. The lambdas copy them, since
        // the rows are run after these variables are gone.
        const QHostAddress host("203.0.113.7");
        const QHostAddress gateway("198.51.100.1");
        row("Interfaces cannot be set up", done([](OsAbstraction &os) { os.setInterfacesUp({}); }));
        // The fallback is true, unlike that of the other rows with an answer: if the check is
        // impossible, a default route is taken to be there.
        row(
            "Default route existence can not be checked.",
            [](OsAbstraction &os) { return os.hasDefaultRoute(); }, true);
        row(
            "Route to host could not be added",
            [host](OsAbstraction &os) { return os.protectRouteToHost(host); }, false);
        row(
            "Route to host could not be released",
            [host](OsAbstraction &os) { return os.releaseRouteToHost(host); }, false);
        row("TUN device can not be initialized",
            done([](OsAbstraction &os) { os.initTunDevice("tun0"); }));
        row(
            "Simple Protective Splitted routes could not be added",
            [](OsAbstraction &os) { return os.addSimpleProtectiveSplittedRoutes(); }, false);
        row(
            "Simple Protective Splitted routes could not be removed",
            [](OsAbstraction &os) { return os.removeSimpleProtectiveSplittedRoutes(); }, false);
        row(
            "Simple Protective Splitted IPv6 routes could not be added",
            [](OsAbstraction &os) { return os.addSimpleProtectiveSplittedIpv6Routes(); }, false);
        row(
            "Simple Protective Splitted IPv6 routes could not be removed",
            [](OsAbstraction &os) { return os.removeSimpleProtectiveSplittedIpv6Routes(); }, false);
        // The third address is left null; the row ends at the missing tool, so only the title and
        // the answer false count.
        row(
            "Address and Gateway can not be added to interface",
            [host, gateway](OsAbstraction &os) {
                return os.setVPNInterfaceIPV4AddressAndGateway(
                    "tun0", host, QHostAddress(), gateway);
            },
            false);
        row("Address can not be removed from interface",
            done([host](OsAbstraction &os) { os.removeVPNInterfaceIPV4Address("tun0", host); }));
        row("IPv6 Address can not be added to interface", done([](OsAbstraction &os) {
            os.addVPNInterfaceIPV6Address("tun0", QHostAddress("2001:db8::2"));
        }));
        row("IPv6 Address can not be removed from interface", done([](OsAbstraction &os) {
            os.removeVPNInterfaceIPV6Address("tun0", QHostAddress("2001:db8::2"));
        }));
        row("Four Splitted routes could not be added to VPN interface",
            done([gateway](OsAbstraction &os) { os.addFourSplittedRoutes(gateway); }));
        // Shares its title with the row before, so it is added directly under a name of its own
        // and not through the helper.
        QTest::newRow("to device")
            << Operation(done([](OsAbstraction &os) { os.addFourSplittedRoutesToDevice("tun0"); }))
            << QVariant() << "Four Splitted routes could not be added to VPN interface";
        row("Four Splitted routes could not be removed from VPN interface",
            done([](OsAbstraction &os) { os.removeFourSplittedRoutes(); }));
        // The IPv6 twins run no command, yet they too need ip.
        row("Four Splitted IPv6 routes could not be added to VPN interface",
            done([gateway](OsAbstraction &os) { os.addFourSplittedIpv6Routes(gateway); }));
        // Named by hand for the same reason: its title is that of the IPv6 row with a gateway.
        QTest::newRow("IPv6 to device") << Operation(done([](OsAbstraction &os) {
            os.addFourSplittedIpv6RoutesToDevice("tun0");
        })) << QVariant() << "Four Splitted IPv6 routes could not be added to VPN interface";
        row("Four Splitted IPv6 routes could not be removed from VPN interface",
            done([](OsAbstraction &os) { os.removeFourSplittedIpv6Routes(); }));
    }

    void missingIp()
    {
        QFETCH(Operation, operation);
        QFETCH(QVariant, answer);
        QFETCH(QString, title);

        // A default route, so the host route gets as far as ip.
        QTemporaryDir dir;
        LinuxAbstractionOptions options = Fixture::withoutIp();
        // The layout is that of /proc/net/route, with addresses as hexadecimal numbers of a
        // little-endian machine: 016433C6 is read from the back as c6 33 64 01, which is
        // 198.51.100.1. Destination and mask 0 make it the default route, and the flags 3 mean up
        // (1) and through a gateway (2).
        options.routesPath = writeFile(dir, "route",
            "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
            "eth0\t00000000\t016433C6\t0003\t0\t0\t100\t00000000\t0\t0\t0\n");
        Fixture fixture(options);
        QSignalSpy spy(fixture.os.get(), &OsAbstraction::errorMessage);
        QCOMPARE(operation(*fixture.os), answer);
        // The list has one entry, so a second report from the same operation would fail the row as
        // well.
        QCOMPARE(reports(spy), QStringList { title + " | " + ipMissing });
    }

    // Reported by a critical line only: the WireGuard link's address.
    void missingIpForTheWireGuardAddress()
    {
        Fixture fixture;
        QSignalSpy spy(fixture.os.get(), &OsAbstraction::errorMessage);
        LogCapture log;
        QVERIFY(!fixture.os->addVPNInterfaceAddress("kelvoran-wg", QHostAddress("192.0.2.5"), 24));
        QCOMPARE(log.lines(QtCriticalMsg),
            QStringList { "Error: Ip Link failed - error: " + ipMissing });
        // The caller learns of the failure from the answer false; the user interface gets no
        // signal.
        QCOMPARE(spy.count(), 0);
    }

    // OpenVPN is told /bin/ip, the last candidate, first.
    void ipRouteArguments_data()
    {
        // The first column names the candidates that exist, the second the one that is handed on,
        // if there is one.
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("appended");
        QTest::newRow("none") << QStringList() << QStringList();
        QTest::newRow("only sbin") << QStringList { "sbin" } << QStringList { "sbin" };
        QTest::newRow("only bin") << QStringList { "bin" } << QStringList { "bin" };
        // With both present the later candidate wins, and only one --iproute pair is added.
        QTest::newRow("both") << QStringList { "sbin", "bin" } << QStringList { "bin" };
    }

    void ipRouteArguments()
    {
        QFETCH(QStringList, present);
        QFETCH(QStringList, appended);

        QTemporaryDir dir;
        for (const QString &name : present)
            QVERIFY(!script(dir, name, "exit 0").isEmpty());
        LinuxAbstractionOptions options = Fixture::withoutIp();
        // Here sbin and bin are the scripts themselves, not directories. They keep the order of
        // the real candidates, on which the choice depends.
        options.ipCandidates = QStringList { dir.filePath("sbin"), dir.filePath("bin") };
        Fixture fixture(options);
        LogCapture log;
        // Starts with arguments already in the list, to show that the new pair goes behind them
        // and leaves them as they are.
        QStringList arguments { "--config", "x.ovpn" };
        fixture.os->addIpRouteArguments(arguments);
        QStringList expected { "--config", "x.ovpn" };
        if (!appended.isEmpty())
            expected << "--iproute" << dir.filePath(appended.first());
        QCOMPARE(arguments, expected);
        // With no tool found the arguments stay unchanged and the log says so; with one found
        // nothing is logged.
        QCOMPARE(log.lines(),
            appended.isEmpty() ? QStringList { "Can not find ip utility, it is neither in bin nor "
                                               "sbin, using default" }
                               : QStringList());
    }

    void ipRouteArgumentsOfTheSystem()
    {
        // Debian keeps ip in /bin (and /sbin/ip links to it).
        QStringList calls;
        // Made with the default options, so it looks at the real paths of the machine. The call
        // only adds to a list and starts nothing.
        LinuxAbstractionImpl os(std::make_unique<RecordingProtectionFactory>(&calls));
        QStringList arguments;
        os.addIpRouteArguments(arguments);
        QCOMPARE(arguments, (QStringList { "--iproute", "/bin/ip" }));
    }

    // ip started without arguments as the user: a normal exit within the
    // time-out, whatever the code, is a working tool.
    void routingToolCheck_data()
    {
        // An empty body means that no script is written at all, so neither candidate exists.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("works");
        QTest::newRow("usage error") << QByteArray("echo Usage >&2; exit 255") << true;
        // The shell sends the signal to itself, so the process ends by a crash and not by an exit
        // with a code.
        QTest::newRow("crash") << QByteArray("kill -SEGV $$") << false;
        QTest::newRow("hangs") << QByteArray("exec sleep 30") << false;
        QTest::newRow("missing") << QByteArray() << false;
    }

    void routingToolCheck()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, works);

        QTemporaryDir dir;
        // The script touches this file before anything else, which proves a start even in the rows
        // that crash or hang.
        const QString marker = dir.filePath("started");
        if (!body.isEmpty())
            QVERIFY(!script(dir, "ip", "touch " + marker.toUtf8() + "\n" + body).isEmpty());
        LinuxAbstractionOptions options = Fixture::withoutIp();
        // The first candidate never exists, so the check has to go on to the second.
        options.ipCandidates = QStringList { dir.filePath("missing"), dir.filePath("ip") };
        // Short, so that the hanging row costs half a second and not the 30 seconds of its sleep.
        options.ipCheckTimeoutMs = 500;
        Fixture fixture(options);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(fixture.os->checkRoutingTableManagerProgram(), works);
        // Far above the limit of 500 ms, which leaves room for a slow machine to start and stop
        // the script.
        QVERIFY(timer.elapsed() < kelvoran::test::scaled(10000));
        // Without this a check that never ran the script would pass the crash and hang rows with
        // its answer false.
        QCOMPARE(QFile::exists(marker), !body.isEmpty());
    }

    // The file says whether IPv6 is disabled, so 0 means enabled. Any other value and an
    // unreadable file count as disabled.
    void ipv6Switch_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("0 and a line feed")
            << QByteArray("0\n") << true << "isIPv6Enabled(): IPv6 is enabled";
        QTest::newRow("1") << QByteArray("1\n") << false << "isIPv6Enabled(): IPv6 is disabled";
        QTest::newRow("2") << QByteArray("2\n") << false
                           << "isIPv6Enabled(): Unknown value:  \"2\" , reporting IPv6 disabled";
        // The path is known only when the test runs, so the row carries %1 in its place.
        QTest::newRow("unreadable")
            << QByteArray() << false << "isIPv6Enabled(): Could not open  \"%1\"";
    }

    void ipv6Switch()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, enabled);
        QFETCH(QString, logLine);

        QTemporaryDir dir;
        LinuxAbstractionOptions options = Fixture::withoutIp();
        options.disableIpv6Path = dir.filePath("disable_ipv6");
        // A directory at the path cannot be opened as a file, not even by root, unlike a file
        // without read permission.
        if (content.isEmpty())
            QVERIFY(QDir(dir.path()).mkdir("disable_ipv6"));
        else
            QVERIFY(!writeFile(dir, "disable_ipv6", content).isEmpty());
        Fixture fixture(options);
        LogCapture log;
        QCOMPARE(fixture.os->isIPv6Enabled(), enabled);
        // The replacement changes only the fetched copy of the text, and has no effect in rows
        // without %1.
        QCOMPARE(log.lines(), QStringList { logLine.replace("%1", options.disableIpv6Path) });
    }

    // What each name-server operation asks of the DNS manager, and what a
    // missing resolvectl turns into.
    void nameServers_data()
    {
        // The calls are the strings the recording factory writes: the kind of request, its target
        // and then the servers. The title is what a missing resolvectl has to produce, and is
        // empty if no report is expected.
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QString>("title");
        const QStringList two { "9.9.9.9", "2001:db8::53" };
        // The same address that nameServers() gives to the factory; the two have to be changed
        // together.
        const QVariant servers
            = QVariant::fromValue(QList<QHostAddress> { QHostAddress("192.0.2.53") });
        auto done = [](const std::function<void(OsAbstraction &)> &step) {
            return Operation([step](OsAbstraction &os) {
                step(os);
                return QVariant();
            });
        };
        // A missing tool is reported by the change that follows a save, once.
        QTest::newRow("save") << done([](OsAbstraction &os) {
            // This step runs on both fixtures of the test, so saving has to succeed without
            // resolvectl too. The macro leaves only the lambda when it fails, but the failure is
            // still recorded.
            QString problem;
            QVERIFY(os.saveNameServers("start", &problem));
        }) << QStringList { "save start" }
                              << QVariant() << QString();
        // The two blanks in the expected call enclose an empty interface name: no single interface
        // is given, unlike in the row for tun0.
        QTest::newRow("up interfaces")
            << done([two](OsAbstraction &os) { os.setNameServersToUpInterfaces("start", two); })
            << QStringList { "interface  9.9.9.9 2001:db8::53" } << QVariant()
            << "Could not set NameServers";
        // With no servers nothing is asked of the DNS manager, yet a missing resolvectl is still
        // reported.
        QTest::newRow("up interfaces, none")
            << done([](OsAbstraction &os) { os.setNameServersToUpInterfaces("beforeConnect", {}); })
            << QStringList() << QVariant() << "Could not set NameServers";
        QTest::newRow("vpn interface") << done([two](OsAbstraction &os) {
            os.setNameServersToVpnInterface("afterConnect", two, "tun0");
        }) << QStringList { "interface tun0 9.9.9.9 2001:db8::53" }
                                       << QVariant() << "Could not set NameServers";
        QTest::newRow("restore") << done([](OsAbstraction &os) { os.restoreNameServers("start"); })
                                 << QStringList { "restore start" } << QVariant()
                                 << "Could not restore NameServers";
        // The global servers are set first and the leftovers are cleared after them; the list is
        // compared in this order.
        QTest::newRow("system") << done([two](OsAbstraction &os) { os.setSystemNameServers(two); })
                                << QStringList { "global 9.9.9.9 2001:db8::53", "leftovers" }
                                << QVariant() << "Could not set System NameServers";
        // An empty list skips the global setting, while the clean-up still runs.
        QTest::newRow("system, none")
            << done([](OsAbstraction &os) { os.setSystemNameServers({}); })
            << QStringList { "leftovers" } << QVariant() << "Could not set System NameServers";
        QTest::newRow("get") << Operation([](OsAbstraction &os) {
            return QVariant::fromValue(os.getNameServers());
        }) << QStringList { "get" }
                             << servers << "Could not retrieve DNS addresses";
        QTest::newRow("get of interface") << Operation([](OsAbstraction &os) {
            return QVariant::fromValue(os.getNameServersOfInterface("tun0"));
        }) << QStringList { "get tun0" } << servers
                                          << "Could not retrieve DNS addresses";
    }

    void nameServers()
    {
        QFETCH(Operation, operation);
        QFETCH(QStringList, calls);
        QFETCH(QVariant, answer);
        QFETCH(QString, title);

        Fixture fixture;
        fixture.factory->servers = { QHostAddress("192.0.2.53") };
        QSignalSpy spy(fixture.os.get(), &OsAbstraction::errorMessage);
        const QVariant given = operation(*fixture.os);
        // For operations without an answer both sides convert to an empty list, so this comparison
        // tells something only in the two rows that get servers.
        QCOMPARE(given.value<QList<QHostAddress>>(), answer.value<QList<QHostAddress>>());
        QCOMPARE(fixture.calls, calls);
        QCOMPARE(spy.count(), 0);

        // Without resolvectl: the titled report, the empty answer, and the
        // system clean-up all the same.
        Fixture missing;
        // From here on the factory acts as if resolvectl were absent, while the first fixture
        // stays untouched.
        missing.factory->resolvectlMissing = true;
        QSignalSpy missingSpy(missing.os.get(), &OsAbstraction::errorMessage);
        const QVariant fallback = operation(*missing.os);
        // Only the rows that ask for servers have a valid answer, and without the tool they have
        // to get an empty list.
        if (answer.isValid())
            QCOMPARE(fallback.value<QList<QHostAddress>>(), QList<QHostAddress>());
        QCOMPARE(reports(missingSpy),
            title.isEmpty() ? QStringList() : QStringList { title + " | " + missingResolvectl });
        // Keeps only the clean-up entries: for the system row the global call drops out and
        // leftovers remains, and for the save row nothing is left.
        QCOMPARE(missing.calls, calls.filter("leftovers"));
    }

    // Only usable addresses get a route; with none nothing runs.
    void noUsableNameServer()
    {
        Fixture fixture;
        fixture.factory->servers = { QHostAddress("0.0.0.0"), QHostAddress() };
        QSignalSpy spy(fixture.os.get(), &OsAbstraction::errorMessage);
        LogCapture log;
        fixture.os->protectRoutesToDns();
        QCOMPARE(log.defaultLines(QtDebugMsg),
            (QStringList { "Protecting routes to DNS", "Warning no DNS found." }));
        // ip is missing here: any attempt at a route would have been reported.
        QCOMPARE(spy.count(), 0);
    }

    // A WireGuard interface that cannot be made is a null interface, logged
    // but not reported.
    void wireGuardInterfaceNotMade_data()
    {
        // The recorded string tells which kind of interface was asked for, and in the key row also
        // that the key was passed on unchanged.
        QTest::addColumn<Create>("create");
        QTest::addColumn<QString>("call");
        QTest::newRow("dedicated")
            << Create([](OsAbstraction &os) { return os.createWireGuardInterface(); })
            << "wireguard";
        QTest::newRow("public site")
            << Create([](OsAbstraction &os) { return os.createWireGuardInterfaceForPublicSite(); })
            << "wireguard dynamic";
        QTest::newRow("custom key") << Create([](OsAbstraction &os) {
            return os.createWireGuardInterfaceWithCustomKey("a-key");
        }) << "wireguard key a-key";
        QTest::newRow("custom configuration") << Create([](OsAbstraction &os) {
            return os.createWireGuardInterfaceWithCustomConfig(WireGuardConfig());
        }) << "wireguard config";
    }

    void wireGuardInterfaceNotMade()
    {
        QFETCH(Create, create);
        QFETCH(QString, call);

        Fixture fixture;
        QSignalSpy spy(fixture.os.get(), &OsAbstraction::errorMessage);
        LogCapture log;
        const QSharedPointer<VpnInterface> interface = create(*fixture.os);
        // The pointer itself is set and leads to an object that calls itself null, so both have to
        // be checked: isNull() on the object is the sign of failure.
        QVERIFY(interface);
        QVERIFY(interface->isNull());
        QCOMPARE(
            log.lines(QtCriticalMsg), QStringList { "WireGuard interface could not be created" });
        // One request and no second try after the failure.
        QCOMPARE(fixture.calls, QStringList { call });
        QCOMPARE(spy.count(), 0);
    }

    // Without wg the Linux factories answer null interfaces before any link
    // is touched. (Real links are made only inside the sandbox, by the root
    // test of the WireGuard interfaces.)
    void wireGuardInterfacesWithoutTool()
    {
        // Uses the real Linux factory and not the recording one. The missing wg path is what stops
        // it, and the fixture's options keep ip out of reach as well.
        LinuxAbstractionImpl os(std::make_unique<LinuxNetworkProtectionFactory>("/nonexistent/wg"),
            Fixture::withoutIp());
        // Begins after construction, so the start of uname is not among the lines searched below.
        LogCapture log;
        QVERIFY(os.createWireGuardInterface()->isNull());
        QVERIFY(os.createWireGuardInterfaceForPublicSite()->isNull());
        QVERIFY(os.createWireGuardInterfaceWithCustomKey("a-key")->isNull());
        QVERIFY(os.createWireGuardInterfaceWithCustomConfig(WireGuardConfig())->isNull());
        // One line for each of the four calls above; a fifth kind of interface would raise the
        // number.
        QCOMPARE(log.lines(QtCriticalMsg),
            QVector<QString>(4, "WireGuard interface could not be created").toList());
        // The start of a program is logged with this word, as for uname, so an empty result shows
        // that none was run.
        QCOMPARE(log.lines().filter(QRegularExpression("^Starting ")), QStringList());
        QVERIFY(os.createNullInterface()->isNull());
    }

    void wireGuardTool_data()
    {
        QTest::addColumn<QString>("wgPath");
        QTest::addColumn<bool>("problem");
        // Needs wg installed at this place on the test machine.
        QTest::newRow("present") << "/usr/bin/wg" << false;
        QTest::newRow("missing") << "/nonexistent/wg" << true;
    }

    void wireGuardTool()
    {
        QFETCH(QString, wgPath);
        QFETCH(bool, problem);

        LinuxAbstractionImpl os(
            std::make_unique<LinuxNetworkProtectionFactory>(wgPath), Fixture::withoutIp());
        // The answer depends on the path given to the factory and needs no interface to be made.
        QCOMPARE(os.isWireGuardProblemDetected(), problem);
    }

    // Every clean-up ends with the leftovers of outside-DNS guards; the
    // WireGuard link goes only when wg is there.
    void cleanUps_data()
    {
        QTest::addColumn<CleanUp>("cleanUp");
        QTest::addColumn<bool>("wireGuardTool");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("warnings");
        QTest::newRow("tun") << CleanUp([](OsAbstraction &os) { os.cleanUpTunInterface(); }) << true
                             << QStringList { "leftovers" } << QStringList();
        QTest::newRow("null") << CleanUp([](OsAbstraction &os) { os.cleanUpNullInterface(); })
                              << true << QStringList { "leftovers" } << QStringList();
        // The link is deleted before the leftovers are cleared, and the comparison keeps to this
        // order.
        QTest::newRow("wireguard")
            << CleanUp([](OsAbstraction &os) { os.cleanUpWireGuardInterface("kelvoran-wg"); })
            << true << QStringList { "delete kelvoran-wg", "leftovers" } << QStringList();
        // A missing wg is only worth a warning: the deletion is left out and the rest of the
        // clean-up goes on.
        QTest::newRow("wireguard without wg")
            << CleanUp([](OsAbstraction &os) { os.cleanUpWireGuardInterface("kelvoran-wg"); })
            << false << QStringList { "leftovers" }
            << QStringList { "WireGuard: wireguard command not found - nothing to cleanup" };
        // The only clean-up here that also clears the leftovers of the LAN guard, before those of
        // the DNS guard.
        QTest::newRow("leftover chains of both guards")
            << CleanUp([](OsAbstraction &os) { os.removeLeftoverFirewallChains(); }) << true
            << QStringList { "lan leftovers", "leftovers" } << QStringList();
    }

    void cleanUps()
    {
        QFETCH(CleanUp, cleanUp);
        QFETCH(bool, wireGuardTool);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, warnings);

        Fixture fixture;
        // Set after construction, so the OS layer has to ask the factory at the time of the
        // clean-up.
        fixture.factory->wireGuardTool = wireGuardTool;
        LogCapture log;
        cleanUp(*fixture.os);
        QCOMPARE(fixture.calls, calls);
        // In the rows that expect none this also shows that no clean-up warns without cause.
        QCOMPARE(log.lines(QtWarningMsg), warnings);
    }

    // The base's own answer where a platform has none.
    void defaultRouteOfTheBase()
    {
        // Adds nothing to its base, so getDefaultRoute() answers as inherited: an invalid route
        // and one line in the log, without an error signal being needed.
        class Bare : public NullOsAbstraction {
        } os;
        LogCapture log;
        QVERIFY(!os.getDefaultRoute().isValid());
        QCOMPARE(log.lines(),
            QStringList {
                "Warning: get default route is not supported for your operative system!" });
    }
};

// The generated moc code is included below because a class with Q_OBJECT that is defined in a
// source file has no header to carry it.
KELVORAN_TEST_MAIN(TestLinuxAbstraction)
#include "tst_linuxabstraction.moc"
