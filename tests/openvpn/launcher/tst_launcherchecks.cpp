/*
 * Feeds argument lists to rewriteArguments and configuration text to checkConfiguration, and
 * compares what comes back with tables of expected results. Each test is a pair: the slot ending
 * in _data fills the rows, and Qt Test calls the slot of the same name once per row, which fetches
 * its columns by name. An expected refusal is a text in the row, and an empty one means the input
 * must be accepted. Refusals come back as values with an exit code and a message, so the tests
 * look at them without starting a program.
 */
#include "TestMain.h"

#include "checkConfiguration.h"
#include "rewriteArguments.h"

#include <string>
#include <vector>

namespace {

// Keeps order and empty items, which the tables rely on: { "--scramble", "reverse", "" } becomes
// three strings, the last one empty, and not two.
std::vector<std::string> toStd(const QStringList &list)
{
    std::vector<std::string> result;
    for (const QString &item : list)
        result.push_back(item.toStdString());
    return result;
}

QStringList fromStd(const std::vector<std::string> &list)
{
    QStringList result;
    for (const std::string &item : list)
        result.append(QString::fromStdString(item));
    return result;
}

// Every directive that makes OpenVPN run, load or write something, or leave
// the configuration's directory.
const QStringList refusedDirectives { "plugin", "engine", "providers", "pkcs11-providers", "up",
    "down", "route-up", "route-pre-down", "ipchange", "tls-verify", "tls-crypt-v2-verify",
    "learn-address", "client-connect", "client-disconnect", "auth-user-pass-verify", "iproute",
    "log", "log-append", "writepid", "status", "replay-persist", "ifconfig-pool-persist",
    "tls-export-cert", "tmp-dir", "cd", "chroot", "daemon", "dev-node", "config", "management",
    "management-client", "management-external-key" };

} // namespace

// The launcher's decisions as plain functions; tst_launcher runs the program.
class TestLauncherChecks : public QObject {
    Q_OBJECT

private slots:
    void rewritesTheDriversArguments_data()
    {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("passed"); // empty when refused
        QTest::addColumn<QString>("refusal");

        // Accepted rows need both pairs, and the test body has these values built in, so a change
        // here needs the same change there.
        const QStringList head { "--cd", "/home/user/config", "--config", "site.ovpn" };
        const QStringList driver { "--management", "127.0.0.1", "7505", "--management-client",
            "--management-hold", "--management-query-passwords", "--auth-retry", "interact",
            "--script-security", "1", "--route-noexec" };
        // Three changes in one row: --iproute goes together with its value, --ncp-disable goes,
        // and in exchange --data-ciphers repeats the cipher straight after --cipher, so
        // AES-256-GCM is the one cipher left to negotiate.
        QTest::newRow("default list with cipher options") << head + driver
                + QStringList { "--iproute", "/usr/sbin/ip", "--ncp-disable", "--cipher",
                      "AES-256-GCM", "--auth", "SHA512", "--tls-crypt", "ta.key",
                      "--tls-version-min", "1.3" }
                                                          << head + driver
                + QStringList { "--cipher", "AES-256-GCM", "--data-ciphers", "AES-256-GCM",
                      "--auth", "SHA512", "--tls-crypt", "ta.key", "--tls-version-min", "1.3" }
                                                          << "";
        // With --ncp-disable absent no --data-ciphers may be added, so the list comes out as it
        // went in, down to the 1 after the key file.
        QTest::newRow("cipher without ncp-disable still negotiates")
            << head + QStringList { "--cipher", "AES-128-GCM", "--tls-auth", "ta.key", "1" }
            << head + QStringList { "--cipher", "AES-128-GCM", "--tls-auth", "ta.key", "1" } << "";
        // Dropping must not depend on position. Here --ncp-disable comes before everything, with
        // no --cipher to repeat, and --iproute sits in the middle. The last tun-mtu is a value of
        // --pull-filter, so it has to survive although it reads like an option name.
        QTest::newRow("ncp-disable before the directory, proxies and remotes kept in order")
            << QStringList { "--ncp-disable" } + head
                + QStringList { "--socks-proxy", "127.0.0.1", "1080", "--remote", "192.0.2.8",
                      "--remote", "192.0.2.9", "--iproute", "/sbin/ip", "--tun-mtu", "1400",
                      "--pull-filter", "ignore", "tun-mtu" }
            << head
                + QStringList { "--socks-proxy", "127.0.0.1", "1080", "--remote", "192.0.2.8",
                      "--remote", "192.0.2.9", "--tun-mtu", "1400", "--pull-filter", "ignore",
                      "tun-mtu" }
            << "";
        // The expected text is the start of a message. The next table, which passes false for the
        // relay, expects the longer form ending in "by this OpenVPN".
        QTest::newRow("scramble") << head
                + QStringList { "--cipher", "AES-256-CBC", "--scramble", "xormask", "x" }
                                  << QStringList() << "--scramble is not supported";
        QTest::newRow("iproute without its value")
            << head + QStringList { "--iproute" } << QStringList() << "--iproute lacks its value";
        QTest::newRow("management without its port")
            << head + QStringList { "--management", "127.0.0.1" } << QStringList()
            << "--management lacks its value";
        QTest::newRow("tls-crypt file elsewhere")
            << head + QStringList { "--tls-crypt", "../other/ta.key" } << QStringList()
            << "--tls-crypt file is not a plain base name";
        QTest::newRow("tls-auth file absolute")
            << head + QStringList { "--tls-auth", "/root/ta.key", "1" } << QStringList()
            << "--tls-auth file is not a plain base name";
        QTest::newRow("second config") << head + QStringList { "--config", "other.ovpn" }
                                       << QStringList() << "--config given twice";
        QTest::newRow("no directory")
            << QStringList { "--config", "site.ovpn" } << QStringList() << "--cd and --config";
    }

    void rewritesTheDriversArguments()
    {
        QFETCH(QStringList, given);
        QFETCH(QStringList, passed);
        QFETCH(QString, refusal);

        const auto result = rewriteArguments(toStd(given));
        if (const auto *refused = std::get_if<LauncherRefusal>(&result)) {
            // Has to come before the prefix check, since any message starts with an empty text and
            // an unexpected refusal would pass there.
            QVERIFY2(!refusal.isEmpty(), refused->message.c_str());
            QCOMPARE(refused->exit, LauncherExit::RefusedArgument);
            QVERIFY2(QString::fromStdString(refused->message).startsWith(refusal),
                refused->message.c_str());
            return;
        }
        QVERIFY(refusal.isEmpty());
        const LaunchArguments &launch = std::get<LaunchArguments>(result);
        QCOMPARE(fromStd(launch.arguments), passed);
        QCOMPARE(launch.directory, std::string("/home/user/config"));
        QCOMPARE(launch.arguments.at(launch.configIndex), std::string("site.ovpn"));
        // The index counts in the rewritten list and points at the file, not at --config. In the
        // row with --ncp-disable in front, the file stands at 4 in the given list and at 3 in the
        // passed one, and 3 is the value wanted.
        QCOMPARE(launch.configIndex, size_t(passed.indexOf("--config") + 1));
    }

    // The scramble option goes only when the client's relay carries it; a
    // stock OpenVPN given it would fail, and one that drops it unasked
    // would talk unscrambled to a server that expects scrambled packets.
    void scrambleOnlyWithTheRelay_data()
    {
        QTest::addColumn<bool>("relayed");
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("passed"); // empty when refused
        QTest::addColumn<QString>("refusal");

        const QStringList head { "--cd", "/home/user/config", "--config", "site.ovpn" };
        const QStringList cipher { "--cipher", "AES-256-GCM" };
        const QStringList tail { "--remote", "192.0.2.8", "--tls-version-min", "1.3" };
        // The option leaves with two values, the method and the mask, and a blank inside the mask
        // does not split it. What stood before and after closes up in the same order.
        QTest::newRow("relayed: method and mask dropped")
            << true << head + cipher + QStringList { "--scramble", "obfuscate", "m a\sk" } + tail
            << head + cipher + tail << "";
        // An empty mask is still an argument and must be counted. Passing over it would remove
        // --cd in its place.
        QTest::newRow("relayed: an empty mask dropped too")
            << true << QStringList { "--scramble", "reverse", "" } + head + tail << head + tail
            << "";
        QTest::newRow("relayed: the mask missing at the end")
            << true << head + QStringList { "--scramble", "xormask" } << QStringList()
            << "--scramble lacks its value";
        QTest::newRow("not relayed")
            << false << head + cipher + QStringList { "--scramble", "obfuscate", "mask" }
            << QStringList() << "--scramble is not supported by this OpenVPN";
    }
    void scrambleOnlyWithTheRelay()
    {
        QFETCH(bool, relayed);
        QFETCH(QStringList, given);
        QFETCH(QStringList, passed);
        QFETCH(QString, refusal);

        const auto result = rewriteArguments(toStd(given), relayed);
        const auto *refused = std::get_if<LauncherRefusal>(&result);
        // Covers both outcomes in one comparison, because an accepted list gives a null text and
        // Qt treats that as equal to the empty one. Unlike in the test above, the whole message
        // has to match.
        QCOMPARE(refused ? QString::fromStdString(refused->message) : QString(), refusal);
        if (refused)
            return;
        const LaunchArguments &launch = std::get<LaunchArguments>(result);
        QCOMPARE(fromStd(launch.arguments), passed);
        QCOMPARE(launch.arguments.at(launch.configIndex), std::string("site.ovpn"));
    }

    void checksTheConfigurationLikeOpenVpnReadsIt_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("refusal"); // empty when accepted

        for (const QString &name : refusedDirectives) {
            QTest::addRow("refuses %s", qPrintable(name))
                << ("client\n" + name + " x\n").toUtf8()
                << "configuration line 2: " + name + ": not allowed";
        }
        // Shows what must stay allowed: auth-user-pass without a file, script-security 1, a setenv
        // opt line whose option is not refused, and files with plain names. The up line inside the
        // ca block is data, not a directive.
        QTest::newRow("a typical client")
            << QByteArray("client\ndev tun\nproto udp\nremote vpn.example 1194\nca ca.crt\n"
                          "auth-user-pass\nscript-security 1\nsetenv opt block-outside-dns\n"
                          "tls-crypt ta.key\n<ca>\nup /bin/sh\n</ca>\nverb 3\n")
            << "";
        QTest::newRow("with two dashes")
            << QByteArray("--up /bin/sh\n") << "configuration line 1: up: not allowed";
        QTest::newRow("in capitals")
            << QByteArray("Log /tmp/x\n") << "configuration line 1: log: not allowed";
        QTest::newRow("quoted") << QByteArray("\"up\" /bin/sh\n")
                                << "configuration line 1: up: not allowed";
        QTest::newRow("after a byte-order mark")
            << QByteArray("\xEF\xBB\xBFup /bin/sh\n") << "configuration line 1: up: not allowed";
        // After setenv opt the real directive is the next word, so the check has to look past the
        // first two.
        QTest::newRow("tolerated when unknown") << QByteArray("setenv opt route-up /bin/sh\n")
                                                << "configuration line 1: route-up: not allowed";
        QTest::newRow("in a connection block") << QByteArray(
            "client\n<connection>\nremote 192.0.2.1\n  --down /bin/sh\n</connection>\n")
                                               << "configuration line 4: down: not allowed";
        QTest::newRow("as an inline block") << QByteArray("<plugin>\nx\n</plugin>\n")
                                            << "configuration line 1: plugin: not allowed";
        // OpenVPN ends a block at the first line starting with its closing tag
        // and reads on from the next line.
        QTest::newRow("after a block closed with trailing text")
            << QByteArray("<ca>\n x </ca>\n</ca> up /bin/sh\nup /bin/sh\n")
            << "configuration line 4: up: not allowed";
        // Reported at the line that opens the block, not at the end of the text.
        QTest::newRow("an unclosed block") << QByteArray("<ca>\nup /bin/sh\n")
                                           << "configuration line 1: <ca>: block is not closed";
        QTest::newRow("script-security 2")
            << QByteArray("script-security 2\n") << "configuration line 1: script-security: only";
        QTest::newRow("a password file")
            << QByteArray("auth-user-pass /root/pass\n")
            << "configuration line 1: auth-user-pass: a password file is not allowed";
        QTest::newRow("askpass with a file")
            << QByteArray("askpass pass.txt\n")
            << "configuration line 1: askpass: a password file is not allowed";
        QTest::newRow("a certificate elsewhere")
            << QByteArray("ca ca.crt\ncert /etc/ssl/private/x.pem\n")
            << "configuration line 2: cert: file is not a plain base name: /etc/ssl/private/x.pem";
        QTest::newRow("a key one level up")
            << QByteArray("key \"../x.key\"\n")
            << "configuration line 1: key: file is not a plain base name: ../x.key";
        QTest::newRow("a proxy password file elsewhere")
            << QByteArray("http-proxy 192.0.2.3 8080 /etc/shadow\n")
            << "configuration line 1: http-proxy: file is not a plain base name: /etc/shadow";
        // Both comment signs count, also after a leading blank and behind a value. A backslash
        // before a blank keeps the two letters around it in one word.
        QTest::newRow("comments and an escaped blank")
            << QByteArray("# up /bin/sh\n ;up /bin/sh\nremote a\\ b\nverb 3 # up\n") << "";
        QTest::newRow("a stray backslash")
            << QByteArray("remote \\x\n") << "configuration line 1: (line): an unclosed";
        QTest::newRow("an unclosed quote")
            << QByteArray("remote \"x\n") << "configuration line 1: (line): an unclosed";
        // OpenVPN would read the rest of such a line as a line of its own.
        QTest::newRow("a line longer than OpenVPN reads")
            << QByteArray("setenv X " + QByteArray(246, 'a') + "up /bin/sh\n")
            << "configuration line 1: (line): longer";
        // "setenv X " has 9 characters, so 245 more and the newline make 255. The row above has
        // 246, which fills 255 before its up command begins, and that command would be read as a
        // new line.
        QTest::newRow("the longest line OpenVPN reads whole")
            << QByteArray("setenv X " + QByteArray(245, 'a') + "\n") << "";
    }

    void checksTheConfigurationLikeOpenVpnReadsIt()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, refusal);

        const MaybeRefusal result = checkConfiguration(text.toStdString());
        if (refusal.isEmpty()) {
            QVERIFY2(!result, result ? result->message.c_str() : "");
            return;
        }
        QVERIFY(result);
        QCOMPARE(result->exit, LauncherExit::RefusedDirective);
        QVERIFY2(
            QString::fromStdString(result->message).startsWith(refusal), result->message.c_str());
    }
};

// The class is declared in a source file, so the moc output has to be included below it for its
// slots to be known to Qt Test.
KELVORAN_TEST_MAIN(TestLauncherChecks)
#include "tst_launcherchecks.moc"
