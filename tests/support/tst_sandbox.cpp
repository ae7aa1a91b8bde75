/*
 * Tries out the sandbox by changing routes, firewall, mounts, resolver settings and user ids, and
 * checks that each change takes effect inside it. Most tests run a system tool through
 * NamespaceSandbox::run, which gives back the exit code and the output, and then look for the
 * expected entry in that output. The DNS test adds a peer namespace with a server of its own, and
 * the last test switches user ids within a block and expects root again after it.
 */
#include "NamespaceSandbox.h"
#include "PeerNamespace.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"

#include <QFile>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using kelvoran::test::NamespaceSandbox;
using kelvoran::test::PeerNamespace;

// Proves the harness: whatever a root test does to routes, firewall, links,
// resolv.conf and users stays inside its namespaces (the host-state check
// around the suite compares the machine before and after).
class TestSandbox : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { KELVORAN_REQUIRE_SANDBOX(); }

    void startsWithOnlyLoopback()
    {
        QString output;
        QCOMPARE(NamespaceSandbox::run("ip", { "-j", "link", "show" }, &output), 0);
        const QJsonArray links = QJsonDocument::fromJson(output.toUtf8()).array();
        QCOMPARE(links.size(), 1);
        QCOMPARE(links.first().toObject().value("ifname").toString(), QString("lo"));
    }

    void blackholeRouteStaysInside()
    {
        QCOMPARE(NamespaceSandbox::run("ip", { "route", "add", "blackhole", "203.0.113.0/24" }), 0);
        QString output;
        QCOMPARE(NamespaceSandbox::run("ip", { "-j", "route", "show" }, &output), 0);
        const QJsonArray routes = QJsonDocument::fromJson(output.toUtf8()).array();
        bool found = false;
        // Both fields must match in the same entry; a key that is absent reads as an empty string
        // and so doesn't match.
        for (const QJsonValue &route : routes)
            found |= route["type"].toString() == "blackhole"
                && route["dst"].toString() == "203.0.113.0/24";
        QVERIFY2(found, qPrintable(output));
    }

    void firewallChainStaysInside()
    {
        QCOMPARE(NamespaceSandbox::run("iptables", { "-N", "KELVORAN_SANDBOX_PROBE" }), 0);
        QString output;
        // The -S listing prints a user-defined chain as the command that would create it, hence
        // the "-N" in the text looked for.
        QCOMPARE(NamespaceSandbox::run("iptables", { "-S" }, &output), 0);
        QVERIFY2(output.contains("-N KELVORAN_SANDBOX_PROBE"), qPrintable(output));
    }

    // Root's state directories are the sandbox's own all the way down: a
    // test that takes one's tmpfs away (here in a namespace of its own)
    // finds an empty directory of the sandbox's, never the machine's.
    void rootStateHidesNothingOfTheMachines_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::newRow("run") << "/run/kelvoran";
        QTest::newRow("disk") << "/var/lib/kelvoran";
    }

    void rootStateHidesNothingOfTheMachines()
    {
        QFETCH(QString, directory);
        QString below;
        // The shell takes the argument after its script as $0, here the directory. The steps are
        // chained with &&, so a failed umount makes the exit code non-zero instead of letting stat
        // describe the tmpfs that is still mounted.
        QCOMPARE(NamespaceSandbox::run("unshare",
                     { "--mount", "sh", "-c",
                         "umount \"$0\" && stat -c %d:%i \"$0\" && ls -A \"$0\"", directory },
                     &below),
            0);
        QString machines;
        // The exit code is left unchecked, since a machine without this directory is no failure.
        // Device and inode together identify a directory, so different pairs mean different
        // directories.
        NamespaceSandbox::runInMachineMounts("stat", { "-c", "%d:%i", directory }, &machines);
        QVERIFY2(below.split('\n').value(0) != machines.trimmed(), qPrintable(below));
        // stat prints one line and ls -A prints nothing for an empty directory, so a second line
        // would mean that something lies below the tmpfs.
        QCOMPARE(below.split('\n', Qt::SkipEmptyParts).size(), 1);
    }

    void resolvesThroughDnsmasqPeer()
    {
        PeerNamespace peer("sbxdns", "198.51.100.61/24", "198.51.100.62/24");
        QVERIFY(peer.isUp());
        // With no configuration file, upstream servers or hosts file, the one --address entry is
        // the only source for the answer expected below.
        auto dnsmasq = peer.start("/usr/sbin/dnsmasq",
            { "--keep-in-foreground", "--no-daemon", "--conf-file=/dev/null", "--no-resolv",
                "--no-hosts", "--user=root", "--pid-file=", "--bind-interfaces",
                "--listen-address=" + peer.peerAddress(),
                "--address=/probe.kelvoran.test/192.0.2.7" });
        QVERIFY(dnsmasq);

        QFile resolvConf("/etc/resolv.conf");
        QVERIFY(resolvConf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // One attempt of one second keeps a failed lookup short, so that the loop below does the
        // retrying.
        resolvConf.write(
            ("nameserver " + peer.peerAddress() + "\noptions timeout:1 attempts:1\n").toLatin1());
        // Closing flushes QFile's buffer; the resolver could otherwise read a file that is still
        // empty.
        resolvConf.close();

        QHostInfo info;
        // The server may not answer yet just after its start. Up to 20 tries with 250 ms between
        // them give it about 5 s, before scaling and the time of the lookups themselves.
        for (int attempt = 0; attempt < 20; ++attempt) {
            info = QHostInfo::fromName("probe.kelvoran.test");
            if (!info.addresses().isEmpty())
                break;
            QTest::qWait(kelvoran::test::scaled(250));
        }
        // value(0) yields a null address when no try succeeded, so the comparison fails instead of
        // indexing an empty list.
        QCOMPARE(info.addresses().value(0).toString(), QString("192.0.2.7"));
    }

    void userIdsKeepSavedRoot()
    {
        QVERIFY(kelvoran::test::TestUser::ensure());
        QString status;
        {
            // The status has to be read while the ids are dropped; it is examined after the block,
            // when root is back.
            kelvoran::test::ScopedUserIds user;
            QVERIFY(user.isDropped());
            QFile file("/proc/self/status");
            QVERIFY(file.open(QIODevice::ReadOnly));
            status = QString::fromLatin1(file.readAll());
        }
        const QString uid = QString::number(kelvoran::test::TestUser::uid());
        const QString gid = QString::number(kelvoran::test::TestUser::gid());
        // The columns are real, effective, saved and filesystem id. For a uid of 1000 the line
        // reads 1000, 1000, 0, 1000, and the saved 0 is what permits the return to root.
        QVERIFY2(status.contains(QString("Uid:\t%1\t%1\t0\t%1").arg(uid)), qPrintable(status));
        QVERIFY2(status.contains(QString("Gid:\t%1\t%1\t0\t%1").arg(gid)), qPrintable(status));
        QCOMPARE(geteuid(), uid_t(0));
    }
};

KELVORAN_ROOT_TEST_MAIN(TestSandbox)
#include "tst_sandbox.moc"
