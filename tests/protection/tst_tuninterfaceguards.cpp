// The guards a tun interface makes, installed for real in the test's
// namespace with the program's ids: they follow the device name, server and
// allowed hosts known at the moment they are made, and a guard that cannot be
// made reaches the user.
#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "RecordingOsAbstraction.h"
#include "TestMain.h"
#include "TestUser.h"

#include "protection/linux/LinuxTunInterface.h"

#include <QTemporaryDir>
#include <QtTest>

using kelvoran::test::LogCapture;
using kelvoran::test::NamespaceSandbox;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;

namespace {

const QString device = QStringLiteral("kvtun0");
const QString server = QStringLiteral("203.0.113.7");
const QString proxy = QStringLiteral("2001:db8::7");

// The rules of both families in the chains of one guard kind.
QStringList guardRules(const QString &kind)
{
    const QString mark = kind == "lan" ? "KELVORAN_LANBLOCKER" : "KELVORAN_DNSBLOCKER";
    QStringList rules;
    for (const QString program : { "iptables", "ip6tables" }) {
        QString output;
        NamespaceSandbox::run(program, { "-w", "-S" }, &output);
        for (const QString &line : output.split('\n')) {
            if (line.startsWith("-A " + mark))
                rules.append(program + " " + line);
        }
    }
    return rules;
}

// Both families' whole rule sets, without counters and time stamps.
QString savedRules()
{
    QString rules;
    for (const QString program : { "iptables-save", "ip6tables-save" }) {
        QString output;
        NamespaceSandbox::run(program, {}, &output);
        for (const QString &line : output.split('\n')) {
            if (!line.startsWith('#'))
                rules += QString(line).remove(QRegularExpression(" \\[\\d+:\\d+\\]$")) + '\n';
        }
    }
    return rules;
}

bool writeTool(const QString &path, const QString &body)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("#!/bin/sh\n" + body.toUtf8() + "\n") > 0
        && file.setPermissions(
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool anyContains(const QStringList &lines, const QString &text)
{
    return std::any_of(
        lines.begin(), lines.end(), [&](const QString &line) { return line.contains(text); });
}

} // namespace

class TestTunInterfaceGuards : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        QCOMPARE(NamespaceSandbox::run("ip", { "tuntap", "add", "dev", device, "mode", "tun" }), 0);
        QCOMPARE(NamespaceSandbox::run("ip", { "link", "set", device, "up" }), 0);
    }

    void cleanup()
    {
        for (const QString program : { "iptables", "ip6tables" }) {
            NamespaceSandbox::run(program, { "-w", "-F" });
            NamespaceSandbox::run(program, { "-w", "-X" });
        }
    }

    void guardsFollowNameAndRemote_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("named");
        QTest::addColumn<bool>("remoteKnown");
        QTest::addColumn<bool>("proxied");
        for (const QString kind : { "lan", "dns" }) {
            const QByteArray k = kind.toLatin1();
            QTest::newRow(k + " with device and server") << kind << true << true << false;
            QTest::newRow(k + " before the server is known") << kind << true << false << false;
            QTest::newRow(k + " before the device is known") << kind << false << true << false;
            QTest::newRow(k + " through a proxy") << kind << true << true << true;
        }
    }

    void guardsFollowNameAndRemote()
    {
        QFETCH(QString, kind);
        QFETCH(bool, named);
        QFETCH(bool, remoteKnown);
        QFETCH(bool, proxied);
        RecordingOsAbstraction os;
        LogCapture log;
        QScopedPointer<LinuxTunInterface> tun;
        QSharedPointer<LanBlokerAbstract> lanGuard;
        QSharedPointer<OutsideDnsBlokerAbstract> dnsGuard;
        {
            ScopedUserIds user;
            QVERIFY(user.isDropped());
            tun.reset(new LinuxTunInterface(&os));
            if (named)
                tun->setInterfaceName(device);
            if (remoteKnown) {
                Remote remote(server, 1194, "udp");
                tun->setRemote(remote);
            }
            if (proxied)
                tun->addAllowedHost(QHostAddress(proxy));
            if (kind == "lan")
                lanGuard = tun->createLanBlocker();
            else
                dnsGuard = tun->createOutsideDnsBlocker();
        }
        QVERIFY(!lanGuard.isNull() || !dnsGuard.isNull());

        const QStringList rules = guardRules(kind);
        QVERIFY2(anyContains(rules, "REJECT"), qPrintable(rules.join('\n')));
        QCOMPARE(anyContains(rules, "-o " + device), named);
        QCOMPARE(anyContains(rules, server), remoteKnown);
        QCOMPARE(anyContains(rules, proxy), proxied);
        // The default remote's host is no address: the host rules are skipped
        // with the guard's warning.
        QCOMPARE(anyContains(log.lines(QtWarningMsg), "unknown host protocol"), !remoteKnown);

        {
            ScopedUserIds user;
            lanGuard.reset();
            dnsGuard.reset();
            tun.reset();
        }
        QCOMPARE(guardRules(kind), QStringList());
        QCOMPARE(os.calls, QStringList { "cleanup tun" });
    }

    // Where ip6tables runs but refuses (no IPv6 support in the kernel, a
    // listing that fails), the IPv4 half stays in force and the user is told
    // once that IPv6 is not guarded; the IPv6 firewall keeps what it had.
    // Without ip6tables at all there is no guard and one report.
    void failedGuardIsReported_data()
    {
        QTest::addColumn<QString>("kind");
        // What ip6tables refuses: its chain listing or the batch holding a
        // command, by their first two tokens, or "missing".
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("title");
        const QString lanTitle = "Kill switch could not be enabled";
        const QString ipv6Title = "IPv6 traffic is not guarded";
        QTest::newRow("lan: a jump") << "lan"
                                     << "-I OUTPUT" << ipv6Title;
        QTest::newRow("lan: the last rule") << "lan"
                                            << "-I KELVORAN_LANBLOCKER_FORWARD" << ipv6Title;
        QTest::newRow("lan: no ip6tables") << "lan"
                                           << "missing" << lanTitle;
        // The chains are listed only after a refused batch: a chain left
        // behind has the first one refused.
        QTest::newRow("lan: the chain listing") << "lan"
                                                << "-S -w" << ipv6Title;
        QTest::newRow("dns: a chain") << "dns"
                                      << "-N KELVORAN_DNSBLOCKER_FORWARD" << ipv6Title;
        QTest::newRow("dns: a rule") << "dns"
                                     << "-I KELVORAN_DNSBLOCKER_OUTPUT" << ipv6Title;
        // A chain that exists is no failure: a crashed run left it.
        QTest::newRow("lan: a chain left behind") << "lan"
                                                  << ""
                                                  << "";
    }

    void failedGuardIsReported()
    {
        QFETCH(QString, kind);
        QFETCH(QString, refused);
        QFETCH(QString, title);

        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        // The program looks its tools up with the user's ids.
        QFile::setPermissions(directory.path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                | QFileDevice::ExeGroup | QFileDevice::ExeOther);
        // The batch goes to the real tool with the refused commands spoilt, so
        // the tool itself refuses it part-way through.
        const QString ip6tables = directory.filePath("ip6tables");
        QVERIFY(writeTool(ip6tables,
            QString("if [ \"$1 $2\" = '%1' ]; then echo 'refused by the test' >&2; exit 4; fi\n"
                    "exec /sbin/ip6tables \"$@\"")
                .arg(refused)));
        QVERIFY(writeTool(ip6tables + "-restore",
            QString(
                "/bin/sed '/^%1\\( \\|$\\)/s/$/ --no-such-option/' | exec /sbin/ip6tables-restore "
                "\"$@\"")
                .arg(refused)));
        const QString clean = savedRules();
        const bool leftBehind = refused.isEmpty() || refused == "-S -w";
        if (leftBehind) {
            for (const QString program : { "iptables", "ip6tables" })
                QCOMPARE(
                    NamespaceSandbox::run(program, { "-w", "-N", "KELVORAN_LANBLOCKER_OUTPUT" }),
                    0);
        }
        const QString before = savedRules();

        RecordingOsAbstraction os;
        QSignalSpy reports(&os, &OsAbstraction::errorMessage);
        LogCapture log;
        QSharedPointer<LanBlokerAbstract> lanGuard;
        QSharedPointer<OutsideDnsBlokerAbstract> dnsGuard;
        {
            ScopedUserIds user;
            LinuxTunInterface tun(&os, IpTablesCommand::iptablesCandidates(),
                { refused == "missing" ? directory.filePath("nowhere") : ip6tables });
            tun.setInterfaceName(device);
            Remote remote(server, 1194, "udp");
            tun.setRemote(remote);
            if (kind == "lan")
                lanGuard = tun.createLanBlocker();
            else
                dnsGuard = tun.createOutsideDnsBlocker();
        }

        if (title.isEmpty()) {
            QVERIFY(lanGuard);
            QCOMPARE(reports.count(), 0);
            {
                ScopedUserIds user;
                lanGuard.reset();
            }
            QCOMPARE(savedRules(), clean);
            return;
        }
        QCOMPARE(reports.count(), 1);
        QCOMPARE(reports.first().at(0).toString(), title);
        const QString reason = reports.first().at(1).toString();
        if (refused == "missing") {
            QVERIFY(!lanGuard && !dnsGuard);
            QCOMPARE(savedRules(), before);
            const QStringList warnings = log.lines(QtWarningMsg);
            QCOMPARE(warnings.size(), 1);
            QVERIFY2(warnings.first().endsWith(reason), qPrintable(warnings.first()));
        } else {
            // The IPv4 half holds; nothing of the IPv6 half stays.
            QVERIFY(lanGuard || dnsGuard);
            const QStringList rules = guardRules(kind);
            QVERIFY2(anyContains(rules, "iptables -A"), qPrintable(rules.join('\n')));
            QVERIFY2(!anyContains(rules, "ip6tables -A"), qPrintable(rules.join('\n')));
            {
                ScopedUserIds user;
                lanGuard.reset();
                dnsGuard.reset();
            }
            // The last guard of its kind takes a chain left behind with it.
            QCOMPARE(savedRules(), leftBehind ? clean : before);
        }
        if (refused == "missing") {
            QVERIFY2(reason.contains("command not found"), qPrintable(reason));
        } else if (refused == "-S -w") {
            QVERIFY2(reason.contains(ip6tables + " -S -w 30: "), qPrintable(reason));
            QVERIFY2(reason.endsWith("refused by the test"), qPrintable(reason));
        } else {
            // The batch command and the tool's own words.
            QVERIFY2(reason.contains(ip6tables + "-restore --noflush"), qPrintable(reason));
            QVERIFY2(reason.contains("line"), qPrintable(reason));
        }
    }
};

KELVORAN_ROOT_TEST_MAIN(TestTunInterfaceGuards)
#include "tst_tuninterfaceguards.moc"
