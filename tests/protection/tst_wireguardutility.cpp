// The wg and ip operations on real WireGuard links. The kernel may lack
// WireGuard links, so each link is the userspace daemon run in the foreground
// as a child of this test, inside the test's namespaces. The operations run
// with the program's ids (real and effective: a user, saved: root), as the
// client runs them.

#include "protection/WireGuardDumpParser.h"
#include "protection/linux/LinuxWireGuardImpl.h"

#include "LocalWireGuardLink.h"
#include "LogCapture.h"
#include "PeerNamespace.h"
#include "SecretFile.h"
#include "TestMain.h"
#include "TestUser.h"
#include "ToolRun.h"
#include "WireGuardPeerServer.h"

#include <QScopeGuard>
#include <QStandardPaths>
#include <QUdpSocket>

#include <sys/stat.h>

// Drives LinuxWireGuardImpl and checks the outcome by other means: the parsed dump, plain wg and
// ip runs, and the captured log. Calls to the class are made while a ScopedUserIds is in force,
// and setup stays outside those blocks unless a file has to belong to the user. The earlier tests
// work on links run by the userspace daemon. The argument and swapped-name tests put a shell
// script in the place of wg and read the files it leaves behind, and the last ones expect refusals
// and failures. The metatype declared here lets data rows carry lists of QHostAddress.
Q_DECLARE_METATYPE(QHostAddress)

using kelvoran::test::LocalWireGuardLink;
using kelvoran::test::LogCapture;
using kelvoran::test::PeerNamespace;
using kelvoran::test::runTool;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::SecretFile;
using kelvoran::test::TestUser;
using kelvoran::test::toolOutput;
using kelvoran::test::WireGuardPeerServer;

namespace {

// Unique per process, though the sandbox gives the daemons' control sockets a
// private /run/wireguard.
QString interfaceName(const char *role)
{
    // Linux takes at most 15 bytes for a link name. The fixed part and a one-letter role use 4,
    // and a process id has at most 7 digits, so the name stays within 11: role "x" in process 4242
    // gives kwux4242.
    return QStringLiteral("kwu%1%2")
        .arg(QLatin1String(role))
        .arg(QCoreApplication::applicationPid());
}

// The link as the client's own tool sees it, read with the program's ids.
WireGuardInterfaceDump dumpOf(const QString &link)
{
    // Stays in force to the end of the function, so callers can use dumpOf from code that runs
    // with the test's own ids.
    ScopedUserIds user;
    LinuxWireGuardImpl wg;
    WireGuardDumpParser parser;
    parser.parse(link, wg.dump(link));
    // A failed or empty dump gives no interface, and first() must not be called on an empty list.
    // The blank record returned instead makes a caller's comparison of names or keys fail with a
    // readable message.
    if (parser.interfaces().size() != 1)
        return WireGuardInterfaceDump(QString(), QString(), QString(), 0, 0, false);
    return parser.interfaces().first();
}

// Lines that say a command was started.
QStringList startedCommands(const LogCapture &log)
{
    // Anchored at the start of the line, so a message that merely mentions the word further on is
    // not counted as a command.
    return log.lines().filter(QRegularExpression("^Starting "));
}

} // namespace

// The slots run in the order they are declared, and each _data slot supplies the rows of the test
// it is named after. The scratch link is the one thing tests share: the rows of fileOperations use
// it in turn, so each has to reset it first. Other tests make links or directories of their own.
class WireGuardUtilityTest : public QObject {
    Q_OBJECT

    QScopedPointer<LocalWireGuardLink> m_scratch;

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        QVERIFY2(QFileInfo::exists("/usr/bin/wg"), "wg is not installed");
        QVERIFY2(!QStandardPaths::findExecutable("wireguard-go").isEmpty(),
            "wireguard-go is not installed");
        m_scratch.reset(new LocalWireGuardLink(interfaceName("x")));
        // The daemon is a separate process and makes the link some time after it is started, so
        // the test polls for up to 10 seconds instead of checking once.
        QTRY_VERIFY_WITH_TIMEOUT(m_scratch->exists(), 10000);
    }

    void cleanupTestCase() { m_scratch.reset(); }

    // A link set up by these operations alone reaches a real peer across a
    // veth pair, and its dump, handshake times and traffic say so. No key
    // reaches the log on the way.
    void configuredLinkReachesPeer()
    {
        PeerNamespace peer("wgupeer", "198.51.100.101/24", "198.51.100.102/24");
        QVERIFY(peer.isUp());

        const QString server = interfaceName("s");
        const WireGuardPeerServer wireGuard(peer, server);
        QVERIFY2(wireGuard.isUp(), qPrintable(wireGuard.failure()));

        LocalWireGuardLink client(interfaceName("c"));
        QTRY_VERIFY_WITH_TIMEOUT(client.exists(), 10000);
        // Handshake times come in whole seconds. A handshake at 12:00:05.7 is reported as
        // 12:00:05, which would lie before a start taken at 12:00:05.2; going back one second
        // keeps the comparison below true.
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-1);
        // Opened before the first operation, so the search for keys at the end covers the commands
        // that set them as well as the dumps.
        LogCapture log(LogCapture::Forwarding::On);
        {
            ScopedUserIds user;
            QVERIFY(user.isDropped());
            LinuxWireGuardImpl wg;
            // Made while the user's ids are in force, because setPrivateKey refuses a file the
            // user cannot read.
            const SecretFile keyFile(wireGuard.clientKey() + "\n");
            QVERIFY(wg.setPrivateKey(client.name(), keyFile.path()));
            QVERIFY(wg.setPeer(client.name(), wireGuard.serverPublic(), wireGuard.sharedKey(),
                { QHostAddress("192.0.2.0"), QHostAddress("2001:db8:99::") }, { 24, 64 },
                QHostAddress(peer.peerAddress()), 51820, 25));
            QVERIFY(wg.addAddress(client.name(), QHostAddress("192.0.2.2"), 24));
            QVERIFY(wg.setMtu(client.name(), 1380));
        }
        QVERIFY(toolOutput("ip", { "-o", "addr", "show", "dev", client.name() })
                    .contains("inet 192.0.2.2/24 "));
        // The spaces on both sides make the match exact; without the last one, an MTU of 13800
        // would pass too.
        QVERIFY(toolOutput("ip", { "-o", "link", "show", client.name() }).contains(" mtu 1380 "));

        // Not const, because handshakeDone below replaces it with a newer dump on each poll.
        WireGuardInterfaceDump link = dumpOf(client.name());
        QCOMPARE(link.name(), client.name());
        QCOMPARE(link.privateKey(), wireGuard.clientKey());
        QCOMPARE(link.publicKey(), wireGuard.clientPublic());
        QVERIFY(!link.hasFwmark());
        QCOMPARE(link.peers().size(), 1);
        const WireGuardPeerDump configured = link.peers().first();
        QCOMPARE(configured.publicKey(), wireGuard.serverPublic());
        QCOMPARE(configured.presharedKey(), wireGuard.sharedKey());
        QCOMPARE(configured.endpoint().address(), QHostAddress(peer.peerAddress()));
        QCOMPARE(configured.endpoint().port(), 51820);
        QCOMPARE(configured.allowedIps().size(), 2);
        QCOMPARE(configured.allowedIps().at(0).address(), QHostAddress("192.0.2.0"));
        QCOMPARE(configured.allowedIps().at(0).prefixLength(), 24);
        QCOMPARE(configured.allowedIps().at(1).address(), QHostAddress("2001:db8:99::"));
        QCOMPARE(configured.allowedIps().at(1).prefixLength(), 64);
        QCOMPARE(configured.persistentKeepalive(), 25);

        // Traffic into the tunnel starts the handshake; the peer answers it.
        QCOMPARE(runTool("ip", { "link", "set", client.name(), "up" }), 0);
        QUdpSocket socket;
        const auto handshakeDone = [&] {
            socket.writeDatagram("ping", QHostAddress("192.0.2.1"), 9);
            link = dumpOf(client.name());
            return link.peers().size() == 1 && link.peers().first().latestHandshake().isValid()
                && link.peers().first().receivedBytes() > 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(handshakeDone(), 20000);
        // The last poll left its dump in link, so these checks read the very state that ended the
        // wait.
        const WireGuardPeerDump connected = link.peers().first();
        QVERIFY(connected.latestHandshake() >= start);
        QVERIFY(connected.latestHandshake() <= QDateTime::currentDateTimeUtc());
        QVERIFY(connected.sentBytes() > 0);

        {
            ScopedUserIds user;
            LinuxWireGuardImpl wg;
            const QString handshakes = QString::fromUtf8(wg.latestHandshakes(client.name()));
            // wg prints one line per peer: the public key, a tab and the time in seconds since
            // 1970. With a single peer, all that follows the first tab is the time and a line
            // break.
            QCOMPARE(handshakes.section('\t', 0, 0), wireGuard.serverPublic());
            QVERIFY(handshakes.section('\t', 1).trimmed().toLongLong() >= start.toSecsSinceEpoch());
            const QStringList transfer
                = QString::fromUtf8(wg.transfer(client.name())).trimmed().split('\t');
            // Key, received bytes and sent bytes. A second peer would show here: its line break is
            // not a separator, so two lines split at tabs give 5 parts instead of 3.
            QCOMPARE(transfer.size(), 3);
            QCOMPARE(transfer.at(0), wireGuard.serverPublic());
            QVERIFY(transfer.at(1).toULongLong() > 0 && transfer.at(2).toULongLong() > 0);

            QVERIFY(wg.removePeer(client.name(), wireGuard.serverPublic()));
        }
        QCOMPARE(dumpOf(client.name()).peers().size(), 0);

        const QString text = log.text();
        // Shows that the commands did reach the log; without this, an empty capture would pass the
        // two checks for keys that follow.
        QVERIFY(text.contains(client.name() + " dump"));
        QVERIFY(!text.contains(wireGuard.clientKey()));
        QVERIFY(!text.contains(wireGuard.sharedKey()));

        {
            ScopedUserIds user;
            QVERIFY(LinuxWireGuardImpl().deleteInterface(client.name()));
        }
        QVERIFY(!client.exists());
    }

    void fileOperations_data()
    {
        // The file column is a word that fileOperations turns into a path, except for a value
        // starting with a slash, which is used as it is. The warning column is the text before the
        // path. The started column tells refusals apart: 0 means the file was turned down before
        // wg ran, 1 that wg ran and gave the verdict.
        QTest::addColumn<bool>("setConf");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<int>("started");

        QTest::newRow("configuration") << true << "user's" << true << QString() << 1;
        QTest::newRow("private key") << false << "user's" << true << QString() << 1;
        QTest::newRow("missing configuration")
            << true << "missing" << false << "No config file found at " << 0;
        QTest::newRow("missing private key")
            << false << "missing" << false << "No file with private key found at " << 0;
        // wg runs as root: a file the user cannot read never reaches it.
        QTest::newRow("root-only configuration")
            << true << "root's" << false << "Cannot read the config file at " << 0;
        QTest::newRow("root-only private key")
            << false << "root's" << false << "Cannot read the file with private key at " << 0;
        // No device, FIFO or file without end is read for root.
        QTest::newRow("configuration is a device")
            << true << "/dev/zero" << false << "Cannot read the config file at " << 0;
        QTest::newRow("private key is a FIFO")
            << false << "fifo" << false << "Cannot read the file with private key at " << 0;
        QTest::newRow("configuration over 1 MiB")
            << true << "large" << false << "Cannot read the config file at " << 0;
        // wg echoes what it cannot parse; none of it reaches the log.
        QTest::newRow("configuration wg refuses")
            << true << "unparsable" << false << QString() << 1;
        QTest::newRow("private key wg refuses") << false << "unparsable" << false << QString() << 1;
    }

    // No line of the file reaches the log, whoever owns it and whatever wg
    // makes of it.
    void fileOperations()
    {
        QFETCH(bool, setConf);
        QFETCH(QString, file);
        QFETCH(bool, succeeded);
        QFETCH(QString, warning);
        QFETCH(int, started);

        const QString key = toolOutput("wg", { "genkey" });
        // The dump shows this public half once the link has taken the private key, so it tells
        // whether the operation had an effect.
        const QString publicKey = toolOutput("wg", { "pubkey" }, key.toLatin1());
        const QString marker = "KelvoranMarkerLine";
        // The large file is a valid configuration, since wg takes a run of # as a comment, so its
        // size alone is the reason to refuse it: the run is 1 MiB and the lines before it push the
        // file over. The user's file is valid as well. All other rows get the marker line, which
        // wg cannot parse; in a configuration it comes after a good key, so the row also shows
        // that nothing is applied from a file that fails further down.
        const QString content = file == "large"
            ? "[Interface]\nPrivateKey = " + key + "\n" + QString(1024 * 1024, '#')
            : file == "user's"
            ? (setConf ? "[Interface]\nPrivateKey = " + key + "\n" : key)
            : (setConf ? "[Interface]\nPrivateKey = " + key + "\n" + marker + " = 1\n"
                       : marker + "\n");
        // Loading an empty configuration clears the private key. A key left by the previous row
        // would otherwise break the "(none)" expected after a failure, or let a success pass that
        // changed nothing.
        QVERIFY(runTool("wg", { "setconf", m_scratch->name(), "/dev/null" }) == 0);
        // Written before the ids are dropped, so it belongs to root and the user cannot read it.
        const SecretFile rootsFile(content);
        QVERIFY2(!rootsFile.path().isEmpty(), "no root file");
        LogCapture log;
        bool result = false;
        QString path;
        {
            ScopedUserIds user;
            const SecretFile usersFile(content);
            const QString fifo = usersFile.path() + ".fifo";
            // Nothing ever writes to this FIFO, so opening it for a plain blocking read would hang
            // the test instead of returning a refusal.
            QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
            // Declared after the ids and the user's file, so it runs before either is undone and
            // removes the FIFO with the ids that made it.
            const auto removeFifo = qScopeGuard([&] { QFile::remove(fifo); });
            // The rows "user's", "large" and "unparsable" fall through to the last case; they
            // differ in content, not in path.
            path = file == "missing"   ? "/nonexistent/kelvoran-wg"
                : file == "root's"     ? rootsFile.path()
                : file == "fifo"       ? fifo
                : file.startsWith('/') ? file
                                       : usersFile.path();
            LinuxWireGuardImpl wg;
            result = setConf ? wg.setConf(m_scratch->name(), path)
                             : wg.setPrivateKey(m_scratch->name(), path);
        }
        QCOMPARE(result, succeeded);
        // Compares the whole list of warnings: one line ending in the path, or none at all. The
        // rows wg itself refuses expect none, although the operation fails.
        QCOMPARE(log.lines(QtWarningMsg),
            warning.isEmpty() ? QStringList() : QStringList(warning + path));
        QCOMPARE(startedCommands(log).size(), started);
        QVERIFY2(!log.text().contains(marker) && !log.text().contains(key), qPrintable(log.text()));
        // Has to come after the started commands are counted, because dumpOf runs wg and adds a
        // line of its own to the log. "(none)" is what wg prints for a link without a key.
        QCOMPARE(dumpOf(m_scratch->name()).publicKey(), succeeded ? publicKey : "(none)");
    }

    // wg fails on a link that does not exist: no output, and the preshared
    // key is not in the log all the same.
    void absentLink()
    {
        // No link of this name is ever made, so wg itself has to report the failure.
        const QString absent = interfaceName("a");
        const QString sharedKey = toolOutput("wg", { "genpsk" });
        const QString peerPublic
            = toolOutput("wg", { "pubkey" }, toolOutput("wg", { "genkey" }).toLatin1());
        LogCapture log;
        {
            ScopedUserIds user;
            LinuxWireGuardImpl wg;
            QCOMPARE(wg.dump(absent), QByteArray());
            QCOMPARE(wg.latestHandshakes(absent), QByteArray());
            QCOMPARE(wg.transfer(absent), QByteArray());
            QVERIFY(!wg.setPeer(absent, peerPublic, sharedKey, { QHostAddress("192.0.2.0") },
                { 24 }, QHostAddress("203.0.113.2"), 51820, 0));
        }
        const QStringList commands = startedCommands(log);
        // Three reads and the setPeer, in that order, so the last line is the one that would have
        // carried the preshared key.
        QCOMPARE(commands.size(), 4);
        QVERIFY2(
            commands.last().contains(" preshared-key /dev/stdin "), qPrintable(commands.last()));
        QVERIFY(!log.text().contains(sharedKey));
    }

    void setPeerArguments_data()
    {
        QTest::addColumn<QString>("presharedKey");
        QTest::addColumn<QList<QHostAddress>>("allowedIps");
        QTest::addColumn<QList<int>>("prefixLengths");
        QTest::addColumn<QStringList>("arguments");

        // Has to agree with the endpoint, port and keepalive that setPeerArguments passes for all
        // rows.
        const QStringList tail { "endpoint", "203.0.113.2:51820", "persistent-keepalive", "25" };
        QTest::newRow("no preshared key")
            << QString()
            << QList<QHostAddress> { QHostAddress("192.0.2.0"), QHostAddress("198.51.100.128") }
            << QList<int> { 24, 25 }
            << QStringList {
                   "set", "wg0", "peer", "cHVibGlj", "allowed-ips", "192.0.2.0/24,198.51.100.128/25"
               } + tail;
        QTest::newRow("preshared key")
            << "c2hhcmVk" << QList<QHostAddress> { QHostAddress("2001:db8::") } << QList<int> { 64 }
            << QStringList { "set", "wg0", "peer", "cHVibGlj", "preshared-key", "/dev/stdin",
                   "allowed-ips", "2001:db8::/64" }
                + tail;
        // Empty lists still produce the allowed-ips keyword with an empty argument after it, which
        // tells wg to leave the peer without allowed IPs.
        QTest::newRow("no allowed IPs")
            << QString() << QList<QHostAddress>() << QList<int>()
            << QStringList { "set", "wg0", "peer", "cHVibGlj", "allowed-ips", "" } + tail;
    }

    // What wg is given, seen by a stand-in that records its arguments and the
    // preshared key as root reads it: from a pipe, never from a named file.
    void setPeerArguments()
    {
        QFETCH(QString, presharedKey);
        QFETCH(QList<QHostAddress>, allowedIps);
        QFETCH(QList<int>, prefixLengths);
        QFETCH(QStringList, arguments);

        QTemporaryDir dir;
        // QTemporaryDir opens its directory to its owner alone, and the user must be able to reach
        // the tool inside. Others get no right to write, so the script can leave its records there
        // only if it runs as root.
        QFile::setPermissions(dir.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                | QFile::ExeOther);
        const QString tool = dir.filePath("wg");
        QFile script(tool);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // With a preshared key the arguments are set, wg0, peer, the public key, preshared-key and
        // the file name, hence $5 and $6. The type is read before the content, and -L follows the
        // /dev/stdin link to what is behind it. QString::arg fills in %1 alone; %s and %F are left
        // for the shell tools.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > %1/arguments\n"
                                    "if [ \"$5\" = preshared-key ]; then\n"
                                    "  stat -L -c '%F' \"$6\" > %1/mode\n  cat \"$6\" > %1/key\n"
                                    "fi\n")
                         .arg(dir.path())
                         .toUtf8());
        // Closing writes out the buffered text, and Linux does not run a file that is still open
        // for writing.
        script.close();
        script.setPermissions(
            QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);

        bool succeeded = false;
        {
            ScopedUserIds user;
            LinuxWireGuardImpl wg(tool);
            succeeded = wg.setPeer("wg0", "cHVibGlj", presharedKey, allowedIps, prefixLengths,
                QHostAddress("203.0.113.2"), 51820, 25);
        }
        QVERIFY(succeeded);
        QStringList recorded
            = QString::fromUtf8(kelvoran::test::TemporaryHome::readFile(dir.filePath("arguments")))
                  .split('\n');
        // The script ends each argument with a line break, so the split leaves one empty string at
        // the end. Just that one is dropped: the empty allowed-ips argument sits further up and
        // must stay.
        recorded.removeLast();
        if (!presharedKey.isEmpty()) {
            // An exact match, so the key has to arrive without an added line break. The break in
            // "fifo\n" comes from stat.
            QCOMPARE(kelvoran::test::TemporaryHome::readFile(dir.filePath("key")),
                presharedKey.toUtf8());
            QCOMPARE(kelvoran::test::TemporaryHome::readFile(dir.filePath("mode")),
                QByteArray("fifo\n"));
        }
        QCOMPARE(recorded, arguments);
    }

    void swappedNameGainsNothing_data()
    {
        // These are wg's own words. The script looks for them among its arguments to find the file
        // name, and the test picks the method to call by them.
        QTest::addColumn<QString>("operation");
        QTest::newRow("configuration") << "setconf";
        QTest::newRow("private key") << "private-key";
        QTest::newRow("preshared key") << "preshared-key";
    }

    // Another process of the user swaps the name root is given for a link to
    // a root-only file just before root opens it. The stand-in wg makes that
    // swap with the user's ids, then reads the name as root: it must still
    // read what the user handed over, and nothing of the root-only file.
    void swappedNameGainsNothing()
    {
        QFETCH(QString, operation);
        QTemporaryDir dir;
        QVERIFY(QFile::setPermissions(dir.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                | QFile::ExeOther));
        const QByteArray rootOnly = "KelvoranRootOnlySecret\n";
        const QString secret = dir.filePath("secret");
        QFile secretFile(secret);
        QVERIFY(secretFile.open(QIODevice::WriteOnly));
        secretFile.write(rootOnly);
        secretFile.close();
        // Readable by its owner, root, and nobody else, so its text can turn up in the result only
        // through a read made as root.
        QVERIFY(secretFile.setPermissions(QFile::ReadOwner));
        const QString tool = dir.filePath("wg");
        QFile script(tool);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The file name is the argument after private-key or preshared-key, or the third one for
        // setconf. The script notes that name, tries the swap with the user's ids, then reads the
        // name as root. A swap that fails does not stop it, and its exit status is that of the
        // final cat, so the operation succeeds only if the name could still be read.
        script.write(QStringLiteral("#!/bin/sh\nfile=\nprevious=\nfor argument in \"$@\"; do\n"
                                    "  case \"$previous\" in private-key|preshared-key) "
                                    "file=$argument;; esac\n  previous=$argument\ndone\n"
                                    "[ \"$1\" = setconf ] && file=$3\n"
                                    "printf '%s' \"$file\" > %1/name\n"
                                    "setpriv --reuid=%2 --regid=%3 --clear-groups "
                                    "ln -sfn %1/secret \"$file\" 2>/dev/null\n"
                                    "cat \"$file\" > %1/read\n")
                         .arg(dir.path())
                         .arg(TestUser::uid())
                         .arg(TestUser::gid())
                         .toUtf8());
        script.close();
        script.setPermissions(
            QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);

        // The preshared key is handed over as a string and the other two as files. The final line
        // break is part of what must come back unchanged.
        const QByteArray handed = operation == "setconf" ? "[Interface]\nListenPort = 51820\n"
                                                         : "c2hhcmVkc2hhcmVkc2hhcmVk\n";
        bool succeeded = false;
        {
            ScopedUserIds user;
            QVERIFY(user.isDropped());
            const SecretFile usersFile(QString::fromUtf8(handed));
            LinuxWireGuardImpl wg(tool);
            succeeded = operation == "setconf" ? wg.setConf("wg0", usersFile.path())
                : operation == "private-key"
                ? wg.setPrivateKey("wg0", usersFile.path())
                : wg.setPeer("wg0", "cHVibGlj", QString::fromUtf8(handed), {}, {},
                    QHostAddress("203.0.113.2"), 51820, 25);
        }
        QVERIFY(succeeded);
        const QByteArray read = kelvoran::test::TemporaryHome::readFile(dir.filePath("read"));
        // On failure the message is the name the script was given, which tells how the content was
        // passed.
        QVERIFY2(!read.contains("KelvoranRootOnlySecret"),
            kelvoran::test::TemporaryHome::readFile(dir.filePath("name")).constData());
        // Also catches an empty or shortened read, which the check above would let through.
        QCOMPARE(read, handed);
    }

    // Refused before anything runs: unequal allowed-IP lists, and link names
    // the kernel would not take (which would also lead the userspace tool's
    // socket path out of its directory).
    void refusedWithoutRunning_data()
    {
        QTest::addColumn<QString>("name");
        // How many prefix lengths go with the two addresses of the call: 1 makes the lists
        // unequal, 2 leaves the name as the sole reason to refuse.
        QTest::addColumn<int>("prefixes");
        QTest::addColumn<QString>("message");

        QTest::newRow("more addresses than prefixes")
            << "wg0" << 1
            << "Warning: Allowed Ip size is 2 while Allowed Ip Mask size is 1. Aborting!";
        QTest::newRow("path") << "../../tmp/kx" << 2 << "invalid interface name";
        QTest::newRow("empty") << "" << 2 << "invalid interface name";
        QTest::newRow("white space") << "wg 0" << 2 << "invalid interface name";
        // One byte too long: the kernel's limit of 16 includes the terminating zero.
        QTest::newRow("16 bytes") << "kelvoran-wg-0123" << 2 << "invalid interface name";
        QTest::newRow("looks like an option") << "-wg0" << 2 << "invalid interface name";
    }

    void refusedWithoutRunning()
    {
        QFETCH(QString, name);
        QFETCH(int, prefixes);
        QFETCH(QString, message);

        LogCapture log;
        {
            ScopedUserIds user;
            LinuxWireGuardImpl wg;
            QVERIFY(!wg.setPeer(name, "cHVibGlj", "c2hhcmVk",
                { QHostAddress("192.0.2.0"), QHostAddress("198.51.100.0") },
                QList<int> { 24, 24 }.mid(0, prefixes), QHostAddress("203.0.113.2"), 51820, 25));
            // The unequal-lists row uses the valid name wg0, with which these operations would
            // start commands and break the last check. They take no prefix lengths, so they matter
            // for the bad names alone.
            if (prefixes == 2) {
                QCOMPARE(wg.dump(name), QByteArray());
                QVERIFY(!wg.setConf(name, "/dev/null"));
                QVERIFY(!wg.removePeer(name, "cHVibGlj"));
                QVERIFY(!wg.addInterface(name));
                QVERIFY(!wg.setMtu(name, 1400));
            }
        }
        QVERIFY2(log.text().contains(message), qPrintable(log.text()));
        QCOMPARE(startedCommands(log), QStringList());
    }

    // A failing ip fails the operation: this kernel has no WireGuard link
    // type, so no link is made. A link that is already gone counts as
    // deleted. A missing ip fails too, with the critical line.
    void ipOperations()
    {
        const QString name = interfaceName("i");
        // Asks the kernel directly whether it can make such a link, as addInterface must give the
        // same answer. The probe is deleted again so that addInterface finds the name free.
        const bool kernelLinks = runTool("ip", { "link", "add", name, "type", "wireguard" }) == 0;
        if (kernelLinks)
            QCOMPARE(runTool("ip", { "link", "del", name }), 0);
        {
            ScopedUserIds user;
            LinuxWireGuardImpl wg;
            QCOMPARE(wg.addInterface(name), kernelLinks);
            QVERIFY(wg.deleteInterface(name));
            // The first call removed the link if there was one, so here it is gone on either kind
            // of kernel.
            QVERIFY(wg.deleteInterface(name));
            QVERIFY(!wg.addAddress(name, QHostAddress("192.0.2.2"), 24));
            QVERIFY(!wg.setMtu(name, 1380));
        }
        // ip returns 1 for a link it cannot find, which confirms the deletion.
        QCOMPARE(runTool("ip", { "link", "show", name }), 1);

        LogCapture log;
        {
            ScopedUserIds user;
            LinuxWireGuardImpl wg("/usr/bin/wg", { "/nonexistent/ip" });
            QVERIFY(!wg.addInterface(name));
            // Unlike a link that is already gone, a missing ip does not count as deleted, since
            // nothing could be found out about the link.
            QVERIFY(!wg.deleteInterface(name));
            QVERIFY(!wg.addAddress(name, QHostAddress("192.0.2.2"), 24));
            QVERIFY(!wg.setMtu(name, 1380));
        }
        const QString missing = "Error: Ip Link failed - error: Error: \"ip\" command not found "
                                "in /sbin nor in /bin folder.\nCheck the existence of the \"ip\" "
                                "utility and try again";
        QCOMPARE(log.lines(QtCriticalMsg), QStringList({ missing, missing, missing, missing }));
        QCOMPARE(startedCommands(log), QStringList());
    }
};

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
KELVORAN_ROOT_TEST_MAIN(WireGuardUtilityTest)
#include "tst_wireguardutility.moc"
