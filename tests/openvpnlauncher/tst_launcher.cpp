/*
 * Runs the real launcher as a separate process and compares its exit code, its exact error text
 * and what a recording script in place of OpenVPN saw. initTestCase builds one shared
 * configuration directory of good, oversized, linked and unreadable files, and the data-driven
 * tests pick from it by name. Each test goes through launch, which sets the caller's ids for the
 * start and returns an Outcome. A start is proved by the JSON record the script leaves, a refusal
 * by its absence, so cleanup must remove the record and undo changed modes and owners after each
 * row.
 */
#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestUser.h"
#include "lab/ApplicationDirectory.h"
#include "lab/SystemFileOverride.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using kelvoran::test::ApplicationDirectory;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::SystemFileOverride;
using kelvoran::test::TestUser;

namespace {

// Stands in for /usr/sbin/openvpn and writes down what it was given: its
// arguments, the bytes behind --config and their seals, its ids, its initial
// environment and its process id.
const char recorderScript[] = R"(#!/usr/bin/python3
import fcntl, json, os, sys
record = {"pid": os.getpid(), "argv": sys.argv[1:]}
if "--config" in sys.argv:
    config = sys.argv[sys.argv.index("--config") + 1]
    with open(config, "rb") as f:
        record["config"] = f.read().decode("latin-1")
    if config.startswith("/dev/fd/"):
        record["seals"] = fcntl.fcntl(int(config[8:]), fcntl.F_GET_SEALS)
record["cwd"] = os.getcwd()
with open("/proc/self/status") as f:
    record["ids"] = [l.split(":")[0] + ":" + " ".join(l.split()[1:]) for l in f
                     if l.startswith(("Uid:", "Gid:", "Groups:"))]
with open("/proc/self/environ", "rb") as f:
    record["environment"] = sorted(v.decode() for v in f.read().split(b"\0") if v)
with open("%1", "w") as f:
    json.dump(record, f)
)";

// The defaults mean failure: exitCode stays -1 when the launcher could not be started, ran out of
// time or crashed, so no expected code can match by accident.
struct Outcome {
    int exitCode = -1;
    QByteArray standardError;
    qint64 pid = 0;
};

// Ids the launcher is started with.
enum class Caller { Client, FullRoot, User };

} // namespace

// Needed for Caller to be a test data column. It stands outside the unnamed namespace because the
// macro specializes a Qt template in the global one.
Q_DECLARE_METATYPE(Caller)

// The real launcher, copied into an application directory, in front of a
// recording stand-in for the system's OpenVPN.
class TestLauncher : public QObject {
    Q_OBJECT

private slots:
    // The order matters: what is written before ownTree is handed to the user, while what is
    // written after it stays root's. The unreadable files therefore have to come after that call.
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        QVERIFY(m_records.isValid() && m_config.isValid());
        m_application = std::make_unique<ApplicationDirectory>();
        QVERIFY(m_application->isReady());
        // The script's only place marker, %1, becomes the path of the record, so m_records must be
        // valid before this point.
        m_openVpn = SystemFileOverride::replace(
            "/usr/sbin/openvpn", QString(recorderScript).arg(recordPath()).toUtf8());
        QVERIFY(m_openVpn->isActive());

        write("site.ovpn", siteConfig());
        write("ca.crt", certificate());
        // The key file holds the same text as the certificate, because the launcher is only
        // expected to copy it inline and the test compares bytes.
        write("ta.key", certificate());
        write("bad.ovpn", "client\nremote 192.0.2.10\n<connection>\nup /bin/sh\n</connection>\n");
        write("linked-ca.ovpn", "client\nca linked.crt\n");
        QVERIFY(QFile::link("/etc/shadow", m_config.filePath("linked.crt")));
        // One byte over the limit: 1,048,577 against 1,048,576.
        write("big.ovpn", QByteArray(1024 * 1024 + 1, '#'));
        QVERIFY(QDir(m_config.path()).mkdir("sub"));
        write("sub/site.ovpn", siteConfig());
        // The target is a configuration that would be accepted, so only the link itself can be the
        // cause of a refusal.
        QVERIFY(QFile::link("site.ovpn", m_config.filePath("link.ovpn")));
        // Opening a pipe that has no writer normally blocks. A launcher that waited here would run
        // into the time limit of launch and show up as exit code -1.
        QCOMPARE(mkfifo(QFile::encodeName(m_config.filePath("fifo.ovpn")).constData(), 0644), 0);
        // The user's directory, as a real one is; the launcher reads it with
        // the client's ids.
        QVERIFY(TestUser::ownTree(m_config.path()));
        // Written by root after ownTree and then set to mode 0600, so a launcher that reads with
        // the client's ids gets "Permission denied", while one that read as root would succeed.
        write("root-only.ovpn", siteConfig());
        write("root-only-ca.ovpn", "client\nca root-only.crt\n");
        write("root-only.crt", certificate());
        for (const char *name : { "root-only.ovpn", "root-only.crt" })
            QCOMPARE(chmod(QFile::encodeName(m_config.filePath(name)).constData(), 0600), 0);
        // The link points back at the directory that holds it, so every path through it leads to
        // real files and would work if links were followed.
        QVERIFY(QFile::link(m_config.path(), m_config.filePath("linked-config")));
        write("many-cas.ovpn", "client\n" + QByteArray("ca ca.crt\n").repeated(1000));
        // Each line a directive, and a certificate of 60 KB: more than 1 MiB
        // once the certificate is inline.
        write("large.ovpn",
            "ca big.crt\n" + ("verify-x509-name " + QByteArray(237, 'a') + "\n").repeated(4000));
        // 960 lines of 64 bytes make 61,440 bytes. large.ovpn has 11 + 4000 * 255 = 1,020,011
        // bytes, which is below 1,048,576 and passes as a file; with the certificate inline it
        // comes to more than 1,081,000 and must be refused.
        write("big.crt", (QByteArray(63, 'A') + "\n").repeated(960));
        // Root's own link in a directory only root may write, and the user
        // only search.
        QVERIFY(m_rootLinks.isValid());
        QCOMPARE(chmod(QFile::encodeName(m_rootLinks.path()).constData(), 0711), 0);
        QVERIFY(QFile::link(m_config.path(), m_rootLinks.filePath("config")));
    }

    // Resetting an empty pointer does nothing, so this also holds when initTestCase stopped before
    // creating either object.
    void cleanupTestCase()
    {
        m_openVpn.reset();
        m_application.reset();
    }

    // Qt Test calls this after every data row. A record left by one row would make the next row's
    // check that nothing was started fail, and a changed mode or owner would make later starts be
    // refused for the wrong reason.
    void cleanup()
    {
        QFile::remove(recordPath());
        chmod(QFile::encodeName(m_application->path()).constData(), 0755);
        chmod("/usr/sbin/openvpn", 0755);
        QCOMPARE(chown("/usr/sbin/openvpn", 0, 0), 0);
    }

    // siteRemotes is the text expected in the copied configuration. It is empty in the last row
    // because a remote on the command line displaces the site's line.
    void becomesOpenVpnWithCheckedArguments_data()
    {
        QTest::addColumn<Caller>("caller");
        QTest::addColumn<QStringList>("remote"); // the client's own, or none
        QTest::addColumn<QByteArray>("siteRemotes"); // what the copy keeps of the site's

        const QByteArray siteRemote = "remote 192.0.2.10 1194 udp\n";
        QTest::newRow("started by the client with raised effective ids")
            << Caller::Client << QStringList() << siteRemote;
        QTest::newRow("started by root") << Caller::FullRoot << QStringList() << siteRemote;
        QTest::newRow("the client's own remote in place of the site's")
            << Caller::Client << QStringList { "--remote", "198.51.100.7", "1194", "udp" }
            << QByteArray();
    }

    // Compares the whole argument list and the whole configuration, so an option or line too many
    // fails as surely as a missing one.
    void becomesOpenVpnWithCheckedArguments()
    {
        QFETCH(Caller, caller);
        QFETCH(QStringList, remote);
        QFETCH(QByteArray, siteRemotes);

        // These options must come out unchanged and in this order, which is why the same list is
        // used for the input and for the expectation.
        const QStringList driver { "--management", "127.0.0.1", "7505", "--management-client",
            "--management-hold", "--management-query-passwords", "--auth-retry", "interact",
            "--script-security", "1", "--route-noexec" };
        // Not everything given here comes out again. --cd, --iproute and --ncp-disable are
        // dropped, --cipher gains a matching --data-ciphers, and --tls-crypt ta.key leaves the
        // command line to become a block at the end of the configuration.
        const Outcome outcome = launch(caller,
            QStringList { "--cd", m_config.path(), "--config", "site.ovpn" } + driver
                + QStringList { "--iproute", "/usr/sbin/ip", "--ncp-disable", "--cipher",
                    "AES-256-GCM", "--tls-crypt", "ta.key", "--tls-version-min", "1.3" }
                + remote);
        QVERIFY2(outcome.exitCode == 0, outcome.standardError.constData());
        const QJsonObject record = readRecord();

        // Replaced in place: the client's child is OpenVPN itself.
        QCOMPARE(record["pid"].toInt(), int(outcome.pid));
        // The script records its arguments without the program name, so index 0 is --config and
        // index 1 its value. value() gives an empty string for a short list, which fails the next
        // check instead of crashing.
        const QStringList argv = record["argv"].toVariant().toStringList();
        const QString config = argv.value(1);
        QVERIFY2(config.startsWith("/dev/fd/"), qPrintable(config));
        const QStringList expected = QStringList { "--config", config } + driver
            + QStringList { "--cipher", "AES-256-GCM", "--data-ciphers", "AES-256-GCM",
                  "--tls-version-min", "1.3" }
            + remote;
        QCOMPARE(argv, expected);
        // The files it names, and the command line's, inline.
        // The site's own tls-crypt block gives way to the command line's.
        QCOMPARE(record["config"].toString().toUtf8(),
            "client\ndev tun\n" + siteRemotes + "<ca>\n" + certificate()
                + "</ca>\nauth-user-pass\n<tls-crypt>\n" + certificate() + "</tls-crypt>\n");
        QCOMPARE(record["cwd"].toString(), QString("/"));
        // The four bits add up to 15 and the comparison is exact. With the seal on sealing set as
        // well, the other three are final, and the bytes OpenVPN reads can no longer be changed.
        const int sealed = 0x1 | 0x2 | 0x4 | 0x8; // seal, shrink, grow, write
        QCOMPARE(record["seals"].toInt(), sealed);
        // The four numbers are the real, effective, saved and file system ids. When the client
        // starts the launcher its real ids are the user's, so zeros throughout show that the
        // launcher changed those too.
        QCOMPARE(record["ids"].toVariant().toStringList(),
            QStringList({ "Uid:0 0 0 0", "Gid:0 0 0 0", "Groups:0" }));
        // launch adds KELVORAN_CALLER_MARK to the caller's environment. An exact match with these
        // four entries shows that neither it nor anything else of the caller's gets through. The
        // script sorts the entries, so their order is fixed.
        QCOMPARE(record["environment"].toVariant().toStringList(),
            QStringList({ "HOME=/root", "LOGNAME=root", "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                "USER=root" }));
    }

    // The exit code tells the stage that refused: in these rows 64 is for the ids, 65 for the
    // owner or mode of a system path, 66 for the command line, 67 for the configuration file, 68
    // for a directive in it and 71 for a file that is named by either.
    void refusesAndStartsNothing_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<Caller>("caller");
        QTest::addColumn<QStringList>("arguments"); // after --cd
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");

        const QStringList site { "--config", "site.ovpn" };
        QTest::newRow("not started as root")
            << "" << Caller::User << site << 64 << "must be started with effective user id 0";
        // The setup column is a keyword, a space and the path to change; an empty one changes
        // nothing.
        QTest::newRow("application directory writable by its group")
            << "group-writable /srv" << Caller::Client << site << 65
            << "/srv: writable by group or others";
        QTest::newRow("OpenVPN owned by a user")
            << "user-owned /usr/sbin/openvpn" << Caller::Client << site << 65
            << "/usr/sbin/openvpn: not owned by root";
        QTest::newRow("OpenVPN writable by others")
            << "others-writable /usr/sbin/openvpn" << Caller::Client << site << 65
            << "/usr/sbin/openvpn: writable by group or others";
        QTest::newRow("scramble") << "" << Caller::Client
                                  << site + QStringList { "--scramble", "obfuscate", "x" } << 66
                                  << "--scramble is not supported by this OpenVPN";
        QTest::newRow("value missing at the end")
            << "" << Caller::Client << site + QStringList { "--tun-mtu" } << 66
            << "--tun-mtu lacks its value";
        // Refused by its value with 66, before any file matters. The last row passes a plain name
        // that is allowed as a value and fails only when opened, hence 71 there.
        QTest::newRow("tls-crypt file elsewhere")
            << "" << Caller::Client << site + QStringList { "--tls-crypt", "/root/ta.key" } << 66
            << "--tls-crypt: value not allowed: /root/ta.key";
        QTest::newRow("an option not on the list")
            << "" << Caller::Client << site + QStringList { "--log", "/etc/passwd" } << 66
            << "--log: not an allowed option";
        // sub/site.ovpn exists and has acceptable content, so the slash in the name is the only
        // ground for refusal.
        QTest::newRow("configuration in a subdirectory")
            << "" << Caller::Client << QStringList { "--config", "sub/site.ovpn" } << 67
            << "--config: not a plain base name: sub/site.ovpn";
        // This is the system's text for ELOOP, which open also gives when told not to follow a
        // link in the last place; there is no actual loop.
        QTest::newRow("configuration is a link")
            << "" << Caller::Client << QStringList { "--config", "link.ovpn" } << 67
            << "--config: link.ovpn: Too many levels of symbolic links";
        QTest::newRow("configuration is a pipe")
            << "" << Caller::Client << QStringList { "--config", "fifo.ovpn" } << 67
            << "--config: fifo.ovpn: not a regular file";
        QTest::newRow("configuration too large")
            << "" << Caller::Client << QStringList { "--config", "big.ovpn" } << 67
            << "--config: big.ovpn: larger than 1 MiB";
        QTest::newRow("the same file a thousand times")
            << "" << Caller::Client << QStringList { "--config", "many-cas.ovpn" } << 68
            << "configuration line 3: ca: a file of this kind is given twice";
        QTest::newRow("a sealed copy above 1 MiB")
            << "" << Caller::Client << QStringList { "--config", "large.ovpn" } << 67
            << "--config: larger than 1 MiB with its files inline";
        QTest::newRow("configuration missing")
            << "" << Caller::Client << QStringList { "--config", "none.ovpn" } << 67
            << "--config: none.ovpn: No such file or directory";
        QTest::newRow("configuration the user cannot read")
            << "" << Caller::Client << QStringList { "--config", "root-only.ovpn" } << 67
            << "--config: root-only.ovpn: Permission denied";
        QTest::newRow("refused directive")
            << "" << Caller::Client << QStringList { "--config", "bad.ovpn" } << 68
            << "configuration line 3: connection: not an allowed directive";
        // linked.crt points to /etc/shadow, which root could read, so following the link would put
        // that file's content into the configuration.
        QTest::newRow("a named file is a link")
            << "" << Caller::Client << QStringList { "--config", "linked-ca.ovpn" } << 71
            << "configuration line 2: ca: linked.crt: Too many levels of symbolic links";
        QTest::newRow("a named file the user cannot read")
            << "" << Caller::Client << QStringList { "--config", "root-only-ca.ovpn" } << 71
            << "configuration line 2: ca: root-only.crt: Permission denied";
        QTest::newRow("a command-line file the user cannot read")
            << "" << Caller::Client << site + QStringList { "--tls-crypt", "root-only.crt" } << 71
            << "--tls-crypt: tls-crypt: root-only.crt: Permission denied";
    }

    void refusesAndStartsNothing()
    {
        QFETCH(QString, setup);
        QFETCH(Caller, caller);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);

        // Everything after the first space: "group-writable /srv" gives "/srv", and an empty setup
        // gives an empty path that none of the branches below uses.
        const QString path = setup.section(' ', 1);
        if (setup.startsWith("group-writable"))
            QCOMPARE(chmod(QFile::encodeName(path).constData(), 0775), 0);
        if (setup.startsWith("others-writable"))
            QCOMPARE(chmod(QFile::encodeName(path).constData(), 0757), 0);
        if (setup.startsWith("user-owned"))
            QCOMPARE(chown(QFile::encodeName(path).constData(), TestUser::uid(), 0), 0);

        const Outcome outcome = launch(caller, QStringList { "--cd", m_config.path() } + arguments);
        QCOMPARE(outcome.exitCode, exitCode);
        // Compares all of the error output, so the launcher must print exactly one line.
        QCOMPARE(
            QString::fromLocal8Bit(outcome.standardError), "openvpn launcher: " + message + "\n");
        QVERIFY(!QFile::exists(recordPath()));
    }

    // The --cd directory is opened one name at a time as the user opens it:
    // a link the user could have placed is refused wherever it stands in
    // the path, whatever it points at; root's own in root's directory is
    // followed.
    void refusesALinkedDirectory_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("refusal"); // empty: started

        const QString refused = "a link the user could have placed: linked-config";
        QTest::newRow("a link in its place") << m_config.filePath("linked-config") << refused;
        // A trailing slash makes the system resolve a link even where the last name is not to be
        // followed, so this form needs a row of its own.
        QTest::newRow("a link before a trailing slash")
            << m_config.filePath("linked-config/") << refused;
        // sub is a real directory with a site.ovpn in it. The refusal must name linked-config, the
        // part of the path that is the link.
        QTest::newRow("a link in the middle") << m_config.filePath("linked-config/sub") << refused;
        QTest::newRow("root's link in root's directory") << m_rootLinks.filePath("config") << "";
        QTest::newRow("root's link before a trailing slash")
            << m_rootLinks.filePath("config/") << "";
    }

    void refusesALinkedDirectory()
    {
        QFETCH(QString, directory);
        QFETCH(QString, refusal);

        const Outcome outcome
            = launch(Caller::Client, { "--cd", directory, "--config", "site.ovpn" });
        if (refusal.isEmpty()) {
            QVERIFY2(outcome.exitCode == 0, outcome.standardError.constData());
            // The start of the site's text shows that the directory behind root's link was really
            // the one read.
            QVERIFY(readRecord()["config"].toString().startsWith("client\ndev tun\n"));
            return;
        }
        QCOMPARE(outcome.exitCode, 67);
        // The directory appears just as it was given, trailing slash included, followed by the
        // single name that was refused.
        QCOMPARE(QString::fromLocal8Bit(outcome.standardError),
            "openvpn launcher: --cd: " + directory + ": " + refusal + "\n");
        QVERIFY(!QFile::exists(recordPath()));
    }

    // Every kind of value with what it must not be: the launcher refuses
    // each, on the command line and in the site, naming it, and never ends
    // any other way.
    void refusesHostileValues_data()
    {
        QTest::addColumn<QStringList>("words"); // the directive and its values
        QTest::addColumn<QString>("refusal");

        // The joined words serve as the row's name, but the list itself is kept, so "3 4" stays
        // one value with a space in it.
        const auto row = [](const QStringList &words, const QString &refusal) {
            QTest::newRow(qPrintable(words.join(' '))) << words << refusal;
        };
        // Numbers: decimal digits within the directive's range.
        for (const char *value : { "x", "0x10", "-1", "12", "1e3", "+3", "3.0", "010000000000",
                 "99999999999999999999", "3 4" })
            row({ "verb", value }, QString("value not allowed: ") + value);
        for (const char *value : { "abc", "1500x", "67", "65536", " 1500" })
            row({ "tun-mtu", value }, QString("value not allowed: ") + value);
        row({ "remote", "192.0.2.1", "http" }, "value not allowed: http");
        row({ "remote", "192.0.2.1", "0" }, "value not allowed: 0");
        // The first value is fine, so the message has to name the second one and not the
        // directive's values as a whole.
        row({ "keepalive", "10", "60s" }, "value not allowed: 60s");
        row({ "resolv-retry", "infinity" }, "value not allowed: infinity");
        // Each value is a valid number; it is their count that is refused, and with a different
        // message.
        row({ "connect-retry", "5", "5", "5" }, "takes 1 to 2 values");
        // Hosts, names and words.
        row({ "remote", "192.0.2.1/24" }, "value not allowed: 192.0.2.1/24");
        row({ "remote", "host;up" }, "value not allowed: host;up");
        row({ "cipher", "AES-256-GCM,up" }, "value not allowed: AES-256-GCM,up");
        row({ "data-ciphers", "$(id)" }, "value not allowed: $(id)");
        row({ "dhcp-option", "DNS", "203.0.113.201;up" }, "value not allowed: 203.0.113.201;up");
        row({ "dhcp-option", "DNS", "vpn.example" }, "value not allowed: vpn.example");
        row({ "proto", "udp7" }, "value not allowed: udp7");
        row({ "comp-lzo", "maybe" }, "value not allowed: maybe");
        // Files: a plain name in the site's directory.
        for (const char *value : { "../ca.crt", "/etc/shadow", ".", "sub/ca.crt" })
            row({ "cert", value }, QString("value not allowed: ") + value);
        // The environment of OpenVPN's programs.
        for (const char *name : { "LD_PRELOAD", "FORWARD_COMPATIBLE", "PATH", "path", "GCONV_PATH",
                 "OPENSSL_CONF", "1X" })
            row({ "setenv", name, "/tmp/x" }, QString("value not allowed: ") + name);
    }

    // Tries each row twice, for example as --verb x and as the line verb "x" in a configuration.
    // The reason must be the same both times, while the exit code is 66 for the first and 68 for
    // the second.
    void refusesHostileValues()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, refusal);

        const QString name = words.first();
        const QStringList values = words.mid(1);
        const Outcome onCommandLine = launch(Caller::Client,
            QStringList { "--cd", m_config.path(), "--config", "site.ovpn", "--" + name } + values);
        QCOMPARE(onCommandLine.exitCode, 66);
        QCOMPARE(QString::fromLocal8Bit(onCommandLine.standardError),
            "openvpn launcher: --" + name + ": " + refusal + "\n");

        // The quotes keep a value with spaces, such as " 1500", together as one value, as it is on
        // the command line.
        QByteArray line = name.toUtf8();
        for (const QString &value : values)
            line += " \"" + value.toUtf8() + "\"";
        write("hostile.ovpn", siteConfig() + line + "\n");
        const Outcome inSite
            = launch(Caller::Client, { "--cd", m_config.path(), "--config", "hostile.ovpn" });
        QCOMPARE(inSite.exitCode, 68);
        QCOMPARE(QString::fromLocal8Bit(inSite.standardError),
            QString("openvpn launcher: configuration line %1: %2: %3\n")
                .arg(siteConfig().count('\n') + 1)
                .arg(name, refusal));
        // Covers both launches, since nothing removes the record between them.
        QVERIFY(!QFile::exists(recordPath()));
    }

private:
    // Ends with a newline, so that the closing tag of an inline block starts on its own line in
    // the expected text.
    static QByteArray certificate()
    {
        return "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
    }

    // The up line stands inside the tls-crypt block, where it is data and not a directive. Starts
    // that succeed with this site show that the launcher tells the two apart.
    static QByteArray siteConfig()
    {
        return "client\ndev tun\nremote 192.0.2.10 1194 udp\nca ca.crt\nauth-user-pass\n"
               "<tls-crypt>\nup /bin/sh\n</tls-crypt>\n";
    }

    QString recordPath() const { return m_records.filePath("record.json"); }

    // A failed check returns from this function only; the caller goes on, though the test is
    // already marked as failed.
    void write(const QString &name, const QByteArray &content)
    {
        QFile file(m_config.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), qint64(content.size()));
    }

    // Gives an empty object when there is no record, so the comparisons in the caller fail on
    // missing values.
    QJsonObject readRecord() const
    {
        QFile file(recordPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // The ids are changed only inside the inner block, because the child inherits them when it is
    // started. The effective user id is raised before the group id, since setting the latter needs
    // root's rights.
    Outcome launch(Caller caller, const QStringList &arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KELVORAN_CALLER_MARK", "1");
        process.setProcessEnvironment(environment);
        {
            std::unique_ptr<ScopedUserIds> user;
            if (caller != Caller::FullRoot)
                user = std::make_unique<ScopedUserIds>();
            // What the client does around the start: effective ids 0, real
            // ids still the user's.
            if (caller == Caller::Client && (seteuid(0) != 0 || setegid(0) != 0))
                return {};
            process.start(m_application->launcherPath(), arguments);
            if (!process.waitForStarted(kelvoran::test::scaled(5000)))
                return {};
        }
        Outcome outcome;
        // Taken while the process is still known to QProcess, which reports 0 once it has
        // finished.
        outcome.pid = process.processId();
        // On a timeout the pid is returned with exit code -1, and the destructor of QProcess kills
        // the child.
        if (!process.waitForFinished(kelvoran::test::scaled(10000)))
            return outcome;
        outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.standardError = process.readAllStandardError();
        return outcome;
    }

    QTemporaryDir m_records;
    // Kept apart from m_records and m_rootLinks because this tree is given to the user, while the
    // other two have to remain root's.
    QTemporaryDir m_config;
    QTemporaryDir m_rootLinks;
    std::unique_ptr<ApplicationDirectory> m_application;
    QSharedPointer<SystemFileOverride> m_openVpn;
};

KELVORAN_ROOT_TEST_MAIN(TestLauncher)
#include "tst_launcher.moc"
