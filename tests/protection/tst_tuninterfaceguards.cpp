// The guards a tun interface makes, installed for real in the test's
// namespace with the program's ids: they follow the device name and server
// known at the moment they are made.
#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "RecordingOsAbstraction.h"
#include "TestMain.h"
#include "TestUser.h"

#include "protection/linux/LinuxTunInterface.h"

#include <QtTest>

using kelvoran::test::LogCapture;
using kelvoran::test::NamespaceSandbox;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;

namespace {

const QString device = QStringLiteral("kvtun0");
const QString server = QStringLiteral("10.93.0.1");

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
        for (const QString kind : { "lan", "dns" }) {
            const QByteArray k = kind.toLatin1();
            QTest::newRow(k + " with device and server") << kind << true << true;
            QTest::newRow(k + " before the server is known") << kind << true << false;
            QTest::newRow(k + " before the device is known") << kind << false << true;
        }
    }

    void guardsFollowNameAndRemote()
    {
        QFETCH(QString, kind);
        QFETCH(bool, named);
        QFETCH(bool, remoteKnown);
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
};

KELVORAN_ROOT_TEST_MAIN(TestTunInterfaceGuards)
#include "tst_tuninterfaceguards.moc"
