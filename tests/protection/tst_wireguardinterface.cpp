// The WireGuard interfaces on real links, with the operations run under the
// program's ids (real and effective: a user, saved: root). This kernel may
// lack the WireGuard link type; the interfaces then run the userspace daemon
// themselves. The server is the userspace daemon in a peer namespace.

#include "model/WireGuardConfig.h"
#include "model/WireGuardException.h"
#include "os/linux/LinuxAbstractionImpl.h"
#include "os/linux/RootStateDirectory.h"
#include "protection/SavedWireGuardLink.h"
#include "protection/WireGuardApi.h"
#include "protection/WireGuardApiCreator.h"
#include "protection/linux/LinuxNetworkProtectionFactory.h"
#include "protection/linux/LinuxWireGuardInterface.h"
#include "protection/linux/LinuxWireGuardInterfaceWithCustomConfig.h"
#include "serverlist/Remote.h"
#include "settings/BackendSettings.h"

#include "FullTmpfs.h"
#include "LocalWireGuardLink.h"
#include "LogCapture.h"
#include "PeerNamespace.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"
#include "ToolRun.h"

#include <QDirIterator>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QUdpSocket>
#include <cerrno>
#include <cstring>
#include <unistd.h>

using kelvoran::test::FullTmpfs;
using kelvoran::test::LocalWireGuardLink;
using kelvoran::test::LogCapture;
using kelvoran::test::PeerNamespace;
using kelvoran::test::runTool;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;
using kelvoran::test::toolOutput;

namespace {

// The name the interfaces give their link. The firewall rules, the saved record and the tool calls
// are checked against it.
const QString ourLink = QStringLiteral("kelvoran-wg");

// Where earlier versions kept the link's name: in the user's settings file.
const QString userSettingsLinkKey = QStringLiteral("preferences/wireGuardInterfaceName");

// Writes the name under that key, as an earlier version or the user would;
// an empty name removes the key.
bool plantInUserSettings(const QString &name)
{
    // Opens the user's settings file directly by its path, so the key is written as plain INI data
    // and not through the settings class.
    QSettings raw(BackendSettings().fileName(), QSettings::IniFormat);
    if (name.isEmpty())
        raw.remove(userSettingsLinkKey);
    else
        raw.setValue(userSettingsLinkKey, name);
    // Writes the change to disk now. The status read next tells of a failed write only after this.
    raw.sync();
    return raw.status() == QSettings::NoError;
}

// Records what the interfaces ask of their API, one line per call.
class RecordingApi : public WireGuardApi {
public:
    // The list belongs to the caller and is only pointed at, so it must outlive this API. Here it
    // is a member of the RecordingCreator.
    explicit RecordingApi(QStringList *calls) : m_calls(calls) { }
    void setupConnection(const QString &key, const QString &user, const QString &password) override
    {
        m_calls->append(QStringList { "setup", key, user, password }.join('|'));
    }
    void setupConnectionForceDynamicIp(
        const QString &key, const QString &user, const QString &password) override
    {
        m_calls->append(QStringList { "setup dynamic", key, user, password }.join('|'));
    }
    void tearDownConnection(const QString &key) override { m_calls->append("teardown|" + key); }
    void reAuthConnect(const QString &key, const QString &user, const QString &password) override
    {
        m_calls->append(QStringList { "reauth", key, user, password }.join('|'));
    }
    void setHost(const QString &host) override { m_calls->append("host|" + host); }
    void setPort(int port) override { m_calls->append("port|" + QString::number(port)); }

private:
    QStringList *m_calls;
};

// Notes which of the two factories was asked and hands its own list to the API it makes. Creation
// and later calls thus land in one list, in the order they happened. It must live as long as the
// APIs it made.
class RecordingCreator : public WireGuardApiCreator {
public:
    QSharedPointer<WireGuardApi> createApi(
        QNetworkAccessManager *, WireGuardApiCallbacks *) override
    {
        calls.append("service api");
        return QSharedPointer<RecordingApi>::create(&calls);
    }
    QSharedPointer<WireGuardApi> createDirectCallbackApi(
        const WireGuardConfig &config, WireGuardApiCallbacks *) override
    {
        // The key noted here is the peer's, as customConfig() expects, not that of the link.
        calls.append("direct api|" + config.publicKey());
        return QSharedPointer<RecordingApi>::create(&calls);
    }
    QStringList calls;
};

// Daemons for the client's link still running as children of this test.
int linkDaemons()
{
    int count = 0;
    QDirIterator processes("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
        const QString dir = processes.next();
        // The second field of a stat line is the program's name in brackets, which may hold blanks
        // and brackets itself. The text is therefore cut behind the last bracket: "12 (a b) S 7"
        // becomes "S 7", with the state in field 0 and the parent's id in field 1.
        const QString stat
            = QString::fromLatin1(kelvoran::test::TemporaryHome::readFile(dir + "/stat"));
        const QStringList fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        const QByteArray command = kelvoran::test::TemporaryHome::readFile(dir + "/cmdline");
        // A zombie has ended and is not counted. The parent's id leaves out daemons of other
        // programs, and the link's name those for other links. Processes may vanish during the
        // walk; an empty stat text splits into a single field, which the size check passes over.
        if (fields.size() > 1 && fields.at(0) != "Z" && fields.at(1).toInt() == getpid()
            && command.startsWith("/usr/bin/wireguard-go") && command.contains(ourLink.toLatin1()))
            ++count;
    }
    return count;
}

// The answer is the tool's exit code, so a link of whatever kind counts.
bool linkExists(const QString &name = ourLink)
{
    return runTool("ip", { "link", "show", name }) == 0;
}

// The first line describes the link and each further line one peer. The tests use that: a single
// line means no peers, and field 1 of the first line is the link's public key.
QString rootDump()
{
    return toolOutput("wg", { "show", ourLink, "dump" });
}

// The private key goes in through standard input, which is how "wg pubkey" takes it.
QString publicKeyOf(const QString &privateKey)
{
    return toolOutput("wg", { "pubkey" }, privateKey.toLatin1());
}

// Returns the IPv4 rules first and the IPv6 rules second. Comment lines are cut out because the
// tools write the time into them, and two snapshots of the same rules would differ.
QStringList firewall()
{
    return { toolOutput("iptables-save", {}).remove(QRegularExpression("(^|\n)#[^\n]*")),
        toolOutput("ip6tables-save", {}).remove(QRegularExpression("(^|\n)#[^\n]*")) };
}

// Where the daemon for our link makes its control socket.
const QByteArray deadSocket = "/var/run/wireguard/kelvoran-wg.sock";

// A program that stands for the userspace daemon or for wg; the user may run it.
QString script(QTemporaryDir &dir, const QString &name, const QByteArray &body)
{
    // A QTemporaryDir is open to its owner alone. Others need to read and enter it, or the script
    // in it could not be started under the user's ids.
    QFile::setPermissions(dir.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
            | QFile::ExeOther);
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    // Read and execute for others make the script usable for the user; write permission is given
    // to nobody.
    file.setPermissions(QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    return path;
}

// Files under the directory that hold the text.
QStringList filesHolding(const QString &directory, const QString &text)
{
    // Gathers the paths rather than a yes or no, so a failed comparison with an empty list names
    // the files that hold the text. Hidden files and subdirectories are included.
    QStringList found;
    QDirIterator files(directory, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (kelvoran::test::TemporaryHome::readFile(path).contains(text.toLatin1()))
            found.append(path);
    }
    return found;
}

} // namespace

// The test process runs as root. Blocks that hold a ScopedUserIds call the interface under the
// program's ids, and the code around them looks at links, rules and records as root. The OS layer
// is shared by most tests and must outlive each interface made with it.
class WireGuardInterfaceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LinuxAbstractionImpl> m_os;

    // Builds the interface under the user's ids, so the constructor has to do its privileged work
    // the way the program does. The ids go back when the function returns, and the caller
    // continues as root.
    template<typename Interface, typename... Arguments>
    std::unique_ptr<Interface> make(Arguments &&...arguments)
    {
        ScopedUserIds user;
        return std::make_unique<Interface>(m_os.get(), std::forward<Arguments>(arguments)...);
    }

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        QVERIFY2(QFileInfo::exists("/usr/bin/wireguard-go"), "wireguard-go is not installed");
        // The settings are the user's, as the client's are.
        QCOMPARE(runTool("chown", { "-R", TestUser::name(), QDir::homePath() }), 0);
        // The interfaces get this object as a plain pointer. It is released in cleanupTestCase(),
        // after the last test has dropped its interface.
        m_os = std::make_unique<LinuxAbstractionImpl>(
            std::make_unique<LinuxNetworkProtectionFactory>());
    }

    void cleanup()
    {
        // Runs after each test and data row. Taking the creator out keeps a recording API from one
        // test out of the next, and the checks below pin a leftover daemon or link on the test
        // that left it.
        WireGuardApiCreator::install({});
        QVERIFY(plantInUserSettings(QString()));
        QCOMPARE(linkDaemons(), 0);
        QVERIFY(!linkExists());
    }

    void cleanupTestCase() { m_os.reset(); }

    // A link of the interface's own reaches a real server: fresh key, address,
    // handshake and traffic; nothing of the key outside the link.
    void connectsToServer()
    {
        PeerNamespace peer("wgipeer", "198.51.100.101/24", "198.51.100.102/24");
        QVERIFY(peer.isUp());
        const QString stale = "kelvoran-old";
        // Two leftovers for the constructor to clear away: a link under an older name, found
        // through the record written below, and one that already holds the name the new link
        // needs.
        LocalWireGuardLink staleLink(stale);
        LocalWireGuardLink staleOwn(ourLink);
        // The links come up some time after their objects are made, so the test waits for both
        // before it goes on.
        QTRY_VERIFY_WITH_TIMEOUT(staleLink.exists() && staleOwn.exists(), 10000);
        SavedWireGuardLink::write(stale);

        // The key files go to a temporary directory of this test alone.
        QTemporaryDir temporary;
        // The interface works under the user's ids and could not write to a directory that belongs
        // to root.
        QCOMPARE(runTool("chown", { TestUser::name(), temporary.path() }), 0);
        const QByteArray systemTemporary = qgetenv("TMPDIR");
        // Has to be set before the interface is made, as the constructor already deals with the
        // key. The guard below puts the old value back even when a check leaves the test early,
        // and a variable that was not set is removed again rather than left empty.
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
        const auto restore = qScopeGuard([&] {
            if (systemTemporary.isNull())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", systemTemporary);
        });

        // Starts before the construction and lasts to the end, so the search for the private key
        // further down covers the link's whole life.
        LogCapture log;
        auto interface = make<LinuxWireGuardInterface>(false);
        // Root reads the key from a pipe, never by a name the user could swap.
        QVERIFY(!log.lines().filter(" private-key /dev/stdin").isEmpty());
        QVERIFY(!linkExists(stale));
        QVERIFY(toolOutput("ip", { "-o", "link", "show", ourLink }).contains(",UP"));
        QCOMPARE(SavedWireGuardLink::read(), ourLink);
        // The interface line has four fields. The private key is kept for the searches at the end,
        // and the public key goes into the server's configuration.
        const QStringList record = rootDump().split('\n').first().split('\t');
        QCOMPARE(record.size(), 4);
        const QString privateKey = record.at(0);
        // Proves that the two keys in the link belong together.
        QCOMPARE(record.at(1), publicKeyOf(privateKey));

        const QString serverKey = toolOutput("wg", { "genkey" });
        const QString serverPublic = publicKeyOf(serverKey);
        QVERIFY(peer.start("wireguard-go", { "-f", "kwgserver" }));
        // The server's daemon makes its link after a delay, and "wg setconf" below needs the link
        // to exist.
        QTRY_VERIFY_WITH_TIMEOUT(peer.run("ip", { "link", "show", "kwgserver" }) == 0, 10000);
        QTemporaryFile serverFile;
        QVERIFY(serverFile.open());
        serverFile.write(("[Interface]\nPrivateKey = " + serverKey
            + "\nListenPort = 51820\n\n"
              "[Peer]\nPublicKey = "
            + record.at(1) + "\nAllowedIPs = 192.0.2.2/32\n")
                             .toLatin1());
        // The tool opens the file by its name, so the text must have left the buffer before it
        // runs.
        serverFile.flush();
        QCOMPARE(peer.run("wg", { "setconf", "kwgserver", serverFile.fileName() }), 0);
        QCOMPARE(peer.run("ip", { "addr", "add", "192.0.2.1/24", "dev", "kwgserver" }), 0);
        QCOMPARE(peer.run("ip", { "link", "set", "kwgserver", "up" }), 0);

        {
            ScopedUserIds user;
            QVERIFY(interface->addPeer(serverPublic, QString(), { QHostAddress("192.0.2.0") },
                { 24 }, QHostAddress(peer.peerAddress()), 51820, 0));
            {
                LogCapture quiet;
                // A peer that has not yet been heard from is a normal state: no valid time, no
                // warning and no message about the interface.
                QVERIFY(!interface->latestHandshake().isValid());
                QCOMPARE(quiet.lines().filter("Interface Available"), QStringList());
                QCOMPARE(quiet.lines(QtWarningMsg), QStringList());
            }
            QVERIFY(!interface->setVPNInterfaceIPV4AddressAndGateway(
                "ignored", QHostAddress("192.0.2.9"), QHostAddress(), QHostAddress()));
            QVERIFY(interface->setVPNInterfaceIPV4AddressAndGateway("ignored",
                QHostAddress("192.0.2.2"), QHostAddress("255.255.255.0"),
                QHostAddress("192.0.2.1")));
        }
        QVERIFY(log.lines(QtWarningMsg)
                    .contains("setVPNInterfaceIPV4AddressAndGateway: Mask is incorrect"));
        const QString addresses = toolOutput("ip", { "-o", "addr", "show", "dev", ourLink });
        QVERIFY2(addresses.contains("inet 192.0.2.2/24 "), qPrintable(addresses));
        QVERIFY(!addresses.contains("192.0.2.9"));

        QUdpSocket socket;
        ByteCount first;
        // WireGuard makes a handshake when there is something to send, so each try first sends a
        // datagram into the tunnel. Whether anyone listens on port 9 does not matter. The datagram
        // goes out as root, the counters are read as the user.
        const auto handshakeDone = [&] {
            socket.writeDatagram("ping", QHostAddress("192.0.2.1"), 9);
            ScopedUserIds user;
            // Overwritten on each try, so it ends up holding the counters of the try that
            // succeeded, which the next wait compares with.
            first = interface->byteCount();
            return interface->latestHandshake().isValid() && first.bytesReceived() > 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(handshakeDone(), 20000);
        const auto grown = [&] {
            socket.writeDatagram("ping", QHostAddress("192.0.2.1"), 9);
            ScopedUserIds user;
            // More traffic must show in the sent counter, which proves that the numbers are read
            // anew and not kept from the first call.
            return interface->byteCount().bytesSent() > first.bytesSent();
        };
        QTRY_VERIFY_WITH_TIMEOUT(grown(), 10000);

        {
            ScopedUserIds user;
            // The counters belong to the peers, so with the last peer gone the totals fall back to
            // zero, and the log says why.
            QVERIFY(interface->removeOtherPeers());
            LogCapture empty;
            QCOMPARE(interface->byteCount().bytesReceived(), quint64(0));
            QCOMPARE(interface->byteCount().bytesSent(), quint64(0));
            QVERIFY(empty.lines(QtDebugMsg).contains(" No Interface Available"));
        }
        {
            ScopedUserIds user;
            // Destroyed under the user's ids, because the destructor too has to gain the rights it
            // needs by itself.
            interface.reset();
        }
        QVERIFY(!linkExists());
        // The capture began before the link was made, so this covers the commands logged for
        // setting the key as well.
        QVERIFY(!log.text().contains(privateKey));
        // Root's record of the link goes with it; the user's file never held it.
        QCOMPARE(SavedWireGuardLink::read(), QString());
        QVERIFY(!kelvoran::test::TemporaryHome::readFile(
            QDir::homePath() + "/.config/DravimondLLC/Kelvoran.conf")
                     .contains("wireGuardInterfaceName"));
        // The file search covers the user's home and the temporary directory the interface was
        // given. An empty list means that the key was not left in a file there.
        QCOMPARE(filesHolding(QDir::homePath(), privateKey), QStringList());
        QCOMPARE(filesHolding(temporary.path(), privateKey), QStringList());
    }

    // A name in the user's settings (as earlier versions kept it) is not
    // looked at; root's own record of an earlier link is, and even then only
    // a WireGuard link goes.
    void storedName_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<bool>("inRootRecord");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<bool>("deleted");

        // The name belongs to the test's own veth link. If the settings were followed, the
        // constructor would touch a link that is in use.
        QTest::newRow("test's veth in the user's settings")
            << "veth" << false << QString() << false;
        QTest::newRow("old link of ours in the user's settings")
            << "wireguard" << false << QString() << false;
        // Being on record and carrying our prefix is not enough: the kind of the link decides, and
        // the refusal is logged.
        QTest::newRow("plain tun of our prefix in root's record")
            << "tun" << true << "not WireGuard" << false;
        // The one row whose link goes: it is on root's record and it is WireGuard.
        QTest::newRow("old link of ours in root's record")
            << "wireguard" << true << QString() << true;
    }

    void storedName()
    {
        QFETCH(QString, planted);
        QFETCH(bool, inRootRecord);
        QFETCH(QString, warning);
        QFETCH(bool, deleted);

        PeerNamespace peer("wgist", "198.51.100.1/24", "198.51.100.2/24");
        // The default is the near end of the test's veth pair; the other two kinds replace it with
        // a link made for the purpose.
        QString name = peer.localInterface();
        std::unique_ptr<LocalWireGuardLink> wireGuard;
        if (planted == "tun") {
            name = "kelvoran-tun";
            QCOMPARE(runTool("ip", { "tuntap", "add", "dev", name, "mode", "tun" }), 0);
        } else if (planted == "wireguard") {
            name = "kelvoran-old";
            wireGuard = std::make_unique<LocalWireGuardLink>(name);
            QTRY_VERIFY_WITH_TIMEOUT(wireGuard->exists(), 10000);
        }
        if (inRootRecord)
            SavedWireGuardLink::write(name);
        else
            QVERIFY(plantInUserSettings(name));

        LogCapture log;
        // The clean-up of earlier links happens inside the constructor, so the checks can follow
        // at once.
        auto interface = make<LinuxWireGuardInterface>(true);
        QCOMPARE(linkExists(name), !deleted);
        // Only warnings that name the planted link count: none in the quiet rows, and exactly one
        // where the link is refused.
        QCOMPARE(log.lines(QtWarningMsg).filter(name).size(), warning.isEmpty() ? 0 : 1);
        if (!warning.isEmpty())
            QCOMPARE(log.lines(QtWarningMsg).filter(name).filter(warning).size(), 1);
        // Whatever was on record before, the new link's name has taken its place.
        QCOMPARE(SavedWireGuardLink::read(), ourLink);
        {
            ScopedUserIds user;
            interface.reset();
        }
        // The interface left this link alone and no object of the test owns it, so it has to be
        // deleted by hand.
        if (planted == "tun")
            runTool("ip", { "link", "del", name });
        QVERIFY(plantInUserSettings(QString()));
    }

    // A link of another kind under our name is never taken over.
    void nameHeldByOtherLink()
    {
        // A persistent tun device takes the name, so neither the kernel nor the daemon can make a
        // link under it.
        QCOMPARE(runTool("ip", { "tuntap", "add", "dev", ourLink, "mode", "tun" }), 0);
        LogCapture log;
        QVERIFY_EXCEPTION_THROWN(make<LinuxWireGuardInterface>(false), WireGuardException);
        QVERIFY(
            log.lines(QtWarningMsg).contains("WireGuard: Add Interface process did not complete"));
        // The detailed listing shows the kind of the link. It must still be the tun device, and
        // the failed construction must not have deleted it.
        QVERIFY(toolOutput("ip", { "-d", "link", "show", ourLink }).contains("tun"));
        QCOMPARE(runTool("ip", { "link", "del", ourLink }), 0);
    }

    // A daemon that never answers, or ends at once, fails the construction
    // within the bound and is not left running; nor is any link.
    void daemonFails_data()
    {
        QTest::addColumn<QByteArray>("daemon");
        // With exec the shell turns into the sleep, so there is one process and it is a direct
        // child of the test. Ending it leaves nothing behind, and the pgrep below can find it by
        // its parent.
        QTest::newRow("too slow") << QByteArray("exec sleep 60");
        QTest::newRow("ends at once") << QByteArray("exit 1");
        // A socket file that takes no connection, as a daemon that died leaves.
        QTest::newRow("a dead daemon's socket")
            << QByteArray("mkdir -p /var/run/wireguard && /usr/bin/python3 -c 'import socket; "
                          "socket.socket(socket.AF_UNIX).bind(\""
                   + deadSocket + "\")' && exec sleep 60");
    }

    void daemonFails()
    {
        QFETCH(QByteArray, daemon);
        QTemporaryDir dir;
        WireGuardLinkOptions options;
        // The script takes the daemon's place, and the time allowed is cut to 500 ms to keep the
        // rows short.
        options.userspacePath = script(dir, "wireguard-go", daemon);
        options.userspaceStartTimeoutMs = 500;
        QElapsedTimer timer;
        timer.start();
        try {
            make<LinuxWireGuardInterface>(false, options);
            QFAIL("constructed");
        } catch (const WireGuardException &error) {
            // All three rows end in the same message, including the one whose program ends at
            // once. The text carries the link's name and the limit that was set.
            QCOMPARE(error.message,
                "WireGuard: the userspace link kelvoran-wg did not come up within 500 ms");
        }
        // Well under the daemon's minute, with room for a loaded machine.
        QVERIFY2(timer.elapsed() < kelvoran::test::scaled(30000),
            qPrintable(QString::number(timer.elapsed())));
        // pgrep returns 1 when nothing matches. The search is limited to children of this test, so
        // a sleep started by some other program does not disturb it.
        QCOMPARE(runTool("pgrep", { "-P", QString::number(getpid()), "-f", "sleep 60" }), 1);
        // The third row leaves this file. It is removed here so that later tests do not find a
        // dead socket at the path their daemon uses.
        QFile::remove(deadSocket);
    }

    // What the clean-up after a crash needs is on record before the link and
    // its daemon exist: a name or a program that cannot be recorded is not
    // left behind, and the user learns why the link was not made.
    void unrecordedLinkIsNotMade_data()
    {
        QTest::addColumn<int>("freePages");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("reports");
        // With no page free the first record, the link's name, already fails. One errorMessage
        // signal is expected here, and none in the row below.
        QTest::newRow("no room for the link's name")
            << 0 << "WireGuard: could not keep a record of the link kelvoran-wg: " << 1;
        // The name takes the one page left.
        QTest::newRow("no room for the daemon")
            << 1 << "WireGuard: could not keep a record of the userspace link's program: " << 0;
    }

    void unrecordedLinkIsNotMade()
    {
        QFETCH(int, freePages);
        QFETCH(QString, message);
        QFETCH(int, reports);
        // Starts from an empty record, so that the name has to be written anew and needs room.
        SavedWireGuardLink::clear();
        QSignalSpy errors(m_os.get(), &OsAbstraction::errorMessage);
        {
            // Fills the directory of the boot-time records, except for the given number of pages.
            // The block limits this to the construction, and the record is read again after it.
            FullTmpfs full(RootStateDirectory::path(RootStateDirectory::Kind::Boot), freePages);
            QVERIFY2(full.isFull(), qPrintable(full.failure()));
            try {
                make<LinuxWireGuardInterface>(false);
                QFAIL("constructed");
            } catch (const WireGuardException &error) {
                // The message is a fixed beginning plus the system's text for "no space left".
                // Checking both ends shows that the real error code reached the user and was not
                // overwritten on the way.
                QVERIFY2(error.message.startsWith(message)
                        && error.message.endsWith(QString::fromLocal8Bit(std::strerror(ENOSPC))),
                    qPrintable(error.message));
            }
        }
        QVERIFY(!linkExists());
        QCOMPARE(linkDaemons(), 0);
        QCOMPARE(errors.size(), reports);
        // In the second row the name had been written before the daemon's record failed, so it
        // must have been taken back.
        QCOMPARE(SavedWireGuardLink::read(), QString());
    }

    // Deleted from outside while connected: the link comes back with its key,
    // and the connection's outside-DNS guard stays as it was.
    void resetAfterOutsideDeletion()
    {
        auto interface = make<LinuxWireGuardInterface>(false);
        // Field 1 of the dump is the public key. It follows from the private key, so an equal
        // value after the reset means that the same private key was set again.
        const QString before = rootDump().section('\t', 1, 1);
        Remote remote;
        remote.setHost("203.0.113.5");
        // The remote has to be known before the guard is made.
        interface->setRemote(remote);
        QSharedPointer<OutsideDnsBlokerAbstract> guard;
        {
            ScopedUserIds user;
            guard = interface->createOutsideDnsBlocker();
        }
        QVERIFY(guard);
        // Taken with the guard in place, as the state the reset must not change.
        const QStringList rules = firewall();
        QVERIFY(rules.first().contains(ourLink));

        // Deleted with the tool, as root and past the interface, which is not told about it.
        QCOMPARE(runTool("ip", { "link", "del", ourLink }), 0);
        {
            ScopedUserIds user;
            QVERIFY(!interface->interfaceExists());
            QVERIFY(interface->resetInterface());
            QVERIFY(interface->interfaceExists());
        }
        QCOMPARE(rootDump().section('\t', 1, 1), before);
        // Exactly one: the daemon of the deleted link must be gone and the new link may have
        // brought its own, but not two.
        QCOMPARE(linkDaemons(), 1);
        // The rules name the link and not its index, so they fit the new link as they are. A reset
        // that rebuilt or dropped them would show here.
        QCOMPARE(firewall(), rules);

        {
            ScopedUserIds user;
            // The guard goes before the link it protects, so its rules are in place until then.
            guard.reset();
            interface.reset();
        }
    }

    // A link that is still there after the removal (here one that another
    // program put in its place, which is not ours to delete) stays on record
    // for the clean-up, and the user is told.
    void linkLeftAfterRemovalIsReported()
    {
        auto interface = make<LinuxWireGuardInterface>(false);
        QSignalSpy errors(m_os.get(), &OsAbstraction::errorMessage);
        {
            ScopedUserIds user;
            // This first removal succeeds and frees the name for the foreign link below.
            QVERIFY(interface->removeInterface());
        }
        QCOMPARE(runTool("ip", { "tuntap", "add", "dev", ourLink, "mode", "tun" }), 0);
        // The record is written again by hand, so the interface finds its name on record and a
        // link of another kind under it.
        SavedWireGuardLink::write(ourLink);
        {
            ScopedUserIds user;
            // The tun device may not be deleted, so the removal has to answer false. The
            // destructor in the next line meets the same link.
            QVERIFY(!interface->removeInterface());
            interface.reset();
        }
        QVERIFY(linkExists());
        QCOMPARE(SavedWireGuardLink::read(), ourLink);
        // One signal for both attempts: the user is not told a second time when the interface is
        // destroyed.
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors[0][0].toString(), QString("WireGuard link could not be removed"));
        // Link and record were kept on purpose, so the test has to take them away itself;
        // cleanup() fails while the link exists.
        QCOMPARE(runTool("ip", { "link", "del", ourLink }), 0);
        SavedWireGuardLink::clear();
    }

    // Every peer goes; no peers is no failure. Removal
    // and the destructor both delete; the second deletion only logs.
    void peersAndRemoval()
    {
        auto interface = make<LinuxWireGuardInterface>(false);
        QStringList peers;
        for (int i = 0; i < 2; ++i)
            peers.append(publicKeyOf(toolOutput("wg", { "genkey" })));
        // The peers are added as root with the tool, not through addPeer(), so the interface can
        // learn of them only from the link.
        QCOMPARE(runTool("wg", { "set", ourLink, "peer", peers.at(0), "peer", peers.at(1) }), 0);
        QStringList dumpOrder;
        // The first line is the link itself and is left out; field 0 of the others is the peer's
        // public key.
        for (const QString &line : rootDump().split('\n').mid(1))
            dumpOrder.append(line.section('\t', 0, 0));

        LogCapture log;
        {
            ScopedUserIds user;
            // The first call removes both peers. The second finds none, which counts as success
            // and is noted in the debug log.
            QVERIFY(interface->removeOtherPeers());
            QVERIFY(interface->removeOtherPeers());
        }
        QStringList removed;
        // Each removal is a run of the tool that leaves a line in the log, and the bracket catches
        // the key from it. The blanks and quotes are those of the logged text, so a change in how
        // commands are logged breaks this match.
        const QRegularExpression removal(
            "^Starting  \"/usr/bin/wg set kelvoran-wg peer (\\S+) remove\"$");
        for (const QString &line : log.lines())
            if (const QRegularExpressionMatch match = removal.match(line); match.hasMatch())
                removed.append(match.captured(1));
        // The userspace daemon lists peers in no fixed order, so the order
        // of one dump says nothing about the next.
        removed.sort();
        dumpOrder.sort();
        QCOMPARE(removed, dumpOrder);
        QVERIFY(log.lines(QtDebugMsg).contains("No WireGuard peers to remove"));
        // One line is left, the link without peers.
        QCOMPARE(rootDump().split('\n').size(), 1);

        {
            ScopedUserIds user;
            LogCapture first;
            QVERIFY(interface->removeInterface());
            // The daemon was ended by the interface, not left to Qt.
            QCOMPARE(first.lines(QtWarningMsg), QStringList());
            QVERIFY(!linkExists());
            QCOMPARE(linkDaemons(), 0);
            LogCapture second;
            // The destructor finds the link already gone, and that must not lead to a warning.
            interface.reset();
            QCOMPARE(second.lines(QtWarningMsg), QStringList());
        }
    }

    // The API hooks: the null API logs until the tunnel attaches one; then
    // the link's public key goes with each call.
    void apiHooks_data()
    {
        QTest::addColumn<bool>("publicSite");
        QTest::newRow("public site") << true;
        QTest::newRow("dedicated site") << false;
    }

    void apiHooks()
    {
        QFETCH(bool, publicSite);
        auto creator = QSharedPointer<RecordingCreator>::create();
        // Installing the creator does not attach an API yet. That happens in createWireGuardApi(),
        // which is why the first round of calls still goes to the null one.
        WireGuardApiCreator::install(creator);
        // The flag makes a link with a fresh key for the public site, while the key text makes one
        // for a dedicated site. The newline is appended as a key read from a tool or file would
        // have it.
        std::unique_ptr<LinuxWireGuardInterface> interface = publicSite
            ? make<LinuxWireGuardInterface>(true)
            : make<LinuxWireGuardInterface>(toolOutput("wg", { "genkey" }).toLatin1() + "\n");
        const QString key = rootDump().section('\t', 1, 1);
        QVERIFY(!key.isEmpty());

        // These ids hold to the end of the test. Since this object is destroyed before the
        // interface declared above it, the interface is reset by hand in the last line, still
        // under the user's ids.
        ScopedUserIds user;
        QVERIFY(interface->needsCredentials());
        {
            LogCapture log;
            interface->setUp("user", "secret");
            interface->tearDown();
            interface->reAuthenticate("user", "secret");
            interface->setApiEndpoint("203.0.113.7", 443);
            // Setting up goes to the variant with a forced dynamic address for the public site and
            // to the plain one for a dedicated site. The other calls are the same for both.
            QCOMPARE(log.lines(QtDebugMsg).filter("WireGuardNullImp"),
                QStringList({ QString("Warning: WireGuardNullImp::setupConnection%1 called")
                                  .arg(publicSite ? "ForceDynamicIp" : ""),
                    "Warning: WireGuardNullImp::tearDownConnection called",
                    "Warning: WireGuardNullImp::reAuthConnect called",
                    "Warning: WireGuardNullImp::setHost called",
                    "Warning: WireGuardNullImp::setPort called" }));
        }
        interface->createWireGuardApi(nullptr, nullptr);
        interface->setUp("user", "secret");
        interface->tearDown();
        interface->reAuthenticate("user", "secret");
        interface->setApiEndpoint("203.0.113.7", 443);
        // The list begins with the creation of the API, so nothing from the first round was kept
        // and sent later. Each call that concerns the connection carries the link's public key;
        // host and port go without it.
        QCOMPARE(creator->calls,
            QStringList(
                { "service api", (publicSite ? "setup dynamic|" : "setup|") + key + "|user|secret",
                    "teardown|" + key, "reauth|" + key + "|user|secret", "host|203.0.113.7",
                    "port|443" }));
        interface.reset();
    }

    // The user's own configuration: its key in the link, a local API that
    // gets no credentials, and peers left alone until the end silences the
    // link.
    void customConfig()
    {
        const QString privateKey = toolOutput("wg", { "genkey" });
        const QString serverPublic = publicKeyOf(toolOutput("wg", { "genkey" }));
        // The link's private key is the user's, while the peer section holds the public key of a
        // server that does not exist. No connection is needed, since the test looks at the link
        // and the recorded calls.
        const WireGuardConfig config("XX", "own",
            "[Interface]\nPrivateKey = " + privateKey
                + "\nAddress = 192.0.2.2/24\n\n[Peer]\n"
                  "PublicKey = "
                + serverPublic
                + "\nAllowedIPs = 0.0.0.0/0\n"
                  "Endpoint = 203.0.113.9:51820\n");
        auto creator = QSharedPointer<RecordingCreator>::create();
        WireGuardApiCreator::install(creator);
        auto interface = make<LinuxWireGuardInterfaceWithCustomConfig>(config);
        const QString key = rootDump().section('\t', 1, 1);
        // The link must use the key from the configuration and not make one of its own.
        QCOMPARE(key, publicKeyOf(privateKey));

        {
            ScopedUserIds user;
            QVERIFY(!interface->needsCredentials());
            QVERIFY(interface->addPeer(serverPublic, QString(), { QHostAddress("0.0.0.0") }, { 0 },
                QHostAddress("203.0.113.9"), 51820, 0));
            interface->createWireGuardApi(nullptr, nullptr);
            interface->setUp("user", "secret");
            interface->tearDown();
            interface->reAuthenticate("user", "secret");
            interface->setApiEndpoint("203.0.113.7", 443);
            // Answers true although it removes nothing, unlike in the plain interface. The dump
            // below still has two lines, the link and its peer.
            QVERIFY(interface->removeOtherPeers());
        }
        QCOMPARE(rootDump().split('\n').size(), 2);
        {
            ScopedUserIds user;
            // This is the call that does remove the configured peer, leaving the single line of
            // the link.
            QVERIFY(interface->removePeers());
        }
        QCOMPARE(rootDump().split('\n').size(), 1);

        ScopedUserIds user;
        // With the peer gone nothing is counted, yet the link itself is still there.
        QCOMPARE(interface->byteCount().bytesReceived(), quint64(0));
        QVERIFY(interface->interfaceExists());
        // Just two entries: the API made from the configuration and one setup whose user and
        // password are empty, hence the two closing bars. The tear-down, the new authentication
        // and the endpoint were not passed on.
        QCOMPARE(
            creator->calls, QStringList({ "direct api|" + serverPublic, "setup|" + key + "||" }));

        QVERIFY(interface->removeInterface());
        // Once the link is removed there is no key to set up with, so the call must not reach the
        // API and the count stays at 2.
        interface->setUp("user", "secret");
        QCOMPARE(creator->calls.size(), 2);
        interface.reset();
    }

    // What the OS layer's factories answer: an interface on the link, or the
    // null interface with the reason in the log, leaving nothing behind.
    void factories_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("wg");
        QTest::addColumn<QString>("reason");

        // The wg column says which tool the factory gets: empty for the real one, "missing" for a
        // path that does not exist, anything else is the body of a script. An empty reason means
        // that an interface is expected.
        QTest::newRow("public site") << "public" << QByteArray() << QString();
        QTest::newRow("dedicated key") << "key" << QByteArray() << QString();
        QTest::newRow("configuration") << "config" << QByteArray() << QString();
        QTest::newRow("no wg") << "public" << QByteArray("missing")
                               << "WireGuard: wireguard command not found in the system";
        // The tool is there but fails when it is run, so the search for it passes and the making
        // of the key is what goes wrong.
        QTest::newRow("wg fails") << "public" << QByteArray("exit 1")
                                  << "WireGuard: PrivateKey file could not be created";
        QTest::newRow("configuration without key")
            << "empty config" << QByteArray() << "WireGuard: PrivateKey could not be read";
    }

    void factories()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, wg);
        QFETCH(QString, reason);

        QTemporaryDir dir;
        const QString wgPath = wg.isEmpty() ? QString("/usr/bin/wg")
            : wg == "missing"               ? QString("/nonexistent/wg")
                                            : script(dir, "wg", wg);
        const QString privateKey = toolOutput("wg", { "genkey" });
        LogCapture log;
        // A separate OS layer, because the path of the tool is fixed when its factory is made. It
        // is declared before the interface and the guard, so it outlives both.
        LinuxAbstractionImpl os(std::make_unique<LinuxNetworkProtectionFactory>(wgPath));
        QSharedPointer<VpnInterface> interface;
        QSharedPointer<LanBlokerAbstract> guard;
        {
            ScopedUserIds user;
            if (kind == "public")
                interface = os.createWireGuardInterfaceForPublicSite();
            else if (kind == "key")
                interface = os.createWireGuardInterfaceWithCustomKey(privateKey.toLatin1());
            else if (kind == "config")
                interface = os.createWireGuardInterfaceWithCustomConfig(WireGuardConfig("XX", "",
                    "[Interface]\nPrivateKey = " + privateKey
                        + "\nAddress = 192.0.2.2/24\n\n"
                          "[Peer]\nPublicKey = "
                        + publicKeyOf(toolOutput("wg", { "genkey" }))
                        + "\nAllowedIPs = 0.0.0.0/0\nEndpoint = 203.0.113.9:51820\n"));
            else
                interface = os.createWireGuardInterfaceWithCustomConfig(WireGuardConfig());
            // The factories report failure through the null interface and the log. Callers get an
            // object in either case and need not check for a null pointer or catch an exception.
            QVERIFY(interface);
            QCOMPARE(interface->isNull(), !reason.isEmpty());
            if (reason.isEmpty()) {
                QCOMPARE(interface->interfaceName(), ourLink);
                Remote remote;
                remote.setHost("203.0.113.5");
                // The rules checked below must let the server's address pass, so it has to be set
                // before the blocker is made.
                interface->setRemote(remote);
                guard = interface->createLanBlocker();
            }
        }
        if (reason.isEmpty()) {
            QVERIFY(guard);
            // Read outside the block above, since listing the rules takes root's rights.
            const QString rules = firewall().first();
            QVERIFY2(rules.contains("-o kelvoran-wg") && rules.contains("203.0.113.5"),
                qPrintable(rules));
        }
        {
            ScopedUserIds user;
            // First the firewall rules, then the link they name, both under the user's ids.
            guard.reset();
            interface.reset();
        }
        if (!reason.isEmpty()) {
            // The log holds the precise cause and, as a critical message, the general statement
            // that there is no interface.
            QVERIFY2(log.text().contains(reason), qPrintable(log.text()));
            QVERIFY(log.lines(QtCriticalMsg).contains("WireGuard interface could not be created"));
        }
        // In this row the key comes from the caller, so the test knows its text and can search the
        // whole log for it.
        if (kind == "key")
            QVERIFY(!log.text().contains(privateKey));
    }
};

KELVORAN_ROOT_TEST_MAIN(WireGuardInterfaceTest)
#include "tst_wireguardinterface.moc"
