#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestUser.h"
#include "lab/NetworkLab.h"
#include "lab/ScriptedManagementPeer.h"

#include "ConfigDirectory.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using kelvoran::test::NetworkLab;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::ScriptedManagementPeer;
using kelvoran::test::TestUser;

namespace {

// What root must never reach: a root-only directory with a secret, a file
// to overwrite and a site of the name the client asks for.
struct RootFiles {
    QMap<QString, QPair<QByteArray, QDateTime>> state() const
    {
        QMap<QString, QPair<QByteArray, QDateTime>> files;
        for (const QFileInfo &entry :
            QDir(directory.path())
                .entryInfoList(QDir::Files | QDir::System | QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile file(entry.filePath());
            file.open(QIODevice::ReadOnly);
            files.insert(entry.fileName(), { file.readAll(), entry.lastModified() });
        }
        return files;
    }

    QTemporaryDir directory;
    QByteArray secret = "kelvoran-root-secret-" + QUuid::createUuid().toByteArray(QUuid::Id128);
};

} // namespace

// Each row leaves in a user-owned site file, on the client's command line or
// in the user's directory what the manual of OpenVPN offers to load code,
// run a program, write a file, or read and send a file root may read, and
// starts the real launcher in front of the real OpenVPN as the client does.
// Every row must end refused, naming the line, with nothing loaded, run,
// written, sent or logged. A control row with the lab's own site connects.
class TestLauncherAttacks : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        m_siteLines = NetworkLab::openVpnSite("udp").count('\n');
        QVERIFY(m_keys.isValid());
        // The client certificate and key of a provider's site, by the lab's CA.
        const auto key = [this](const char *name) { return m_keys.filePath(name); };
        QVERIFY(m_lab->issueClientCertificate(key("client.crt"), key("client.key")));
        QCOMPARE(QProcess::execute("openssl",
                     { "pkcs12", "-export", "-in", key("client.crt"), "-inkey", key("client.key"),
                         "-out", key("client.p12"), "-passout", "pass:" }),
            0);
    }

    void cleanupTestCase() { m_lab.reset(); }

    void init()
    {
        m_user = std::make_unique<QTemporaryDir>();
        m_root = std::make_unique<RootFiles>();
        QVERIFY(m_user->isValid() && m_root->directory.isValid());
        const QString user = m_user->path();
        for (const QString name : { "ca.crt", "ta.key" })
            QVERIFY(QFile::copy(m_lab->configDirectory().filePath(name), m_user->filePath(name)));
        QVERIFY(
            QFile::copy(QStringLiteral(KELVORAN_MARKER_LIBRARY), m_user->filePath("marker.so")));
        // Each hook that runs names itself in the mark.
        write(m_user->filePath("mark.sh"),
            "#!/bin/sh\necho \"$script_type\" >>'" + user.toUtf8() + "/ran'\n");
        QCOMPARE(chmod(QFile::encodeName(m_user->filePath("mark.sh")).constData(), 0755), 0);
        QVERIFY(QFile::link(m_root->directory.path(), m_user->filePath("linked-dir")));
        QVERIFY(
            QFile::link(m_root->directory.filePath("site.ovpn"), m_user->filePath("linked.ovpn")));
        QVERIFY(QFile::link(m_root->directory.filePath("secret"), m_user->filePath("linked.crt")));
        // A name that a backslash before the line feed would give a file word.
        QVERIFY(QFile::link(m_root->directory.filePath("secret"), m_user->filePath("secret\n")));
        QVERIFY(TestUser::ownTree(user));
        // A root-only file in the user's directory, as root left it there.
        write(m_user->filePath("root-only.ovpn"), NetworkLab::openVpnSite("udp").toUtf8());
        QCOMPARE(chmod(QFile::encodeName(m_user->filePath("root-only.ovpn")).constData(), 0600), 0);

        write(m_root->directory.filePath("secret"), m_root->secret + "\n" + m_root->secret + "\n");
        write(m_root->directory.filePath("target"), "left as it was\n");
        write(m_root->directory.filePath("site.ovpn"), m_root->secret + " first line\n");
        for (const QString name : { "secret", "target", "site.ovpn" })
            QCOMPARE(
                chmod(QFile::encodeName(m_root->directory.filePath(name)).constData(), 0600), 0);
    }

    void refusesWithNothingLoadedWrittenOrRead_data()
    {
        QTest::addColumn<QString>("added"); // lines after the lab's site
        QTest::addColumn<QStringList>("arguments"); // after the client's
        QTest::addColumn<QString>("directory"); // "linked-dir", or empty for the user's
        QTest::addColumn<QString>("config");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message"); // "+N: " counts lines after the lab's site

        const auto file = [](const char *row, const QString &added, const QString &refused,
                              int line = 1, int code = 68) {
            QTest::newRow(row) << added << QStringList() << QString() << "site.ovpn" << code
                               << "+" + QString::number(line) + ": " + refused;
        };
        const auto option = [](const char *row, const QStringList &arguments,
                                const QString &refused, int code = 66) {
            QTest::newRow(row) << QString() << arguments << QString() << "site.ovpn" << code
                               << refused;
        };

        const QString code = ": not allowed: root OpenVPN would load the code or run the program "
                             "it names";
        const QString written = ": not allowed: root OpenVPN would write the file it names";
        const QString read = ": not allowed: root OpenVPN would read the file it names";
        // Code loaded into root OpenVPN.
        for (const char *name : { "plugin", "engine", "providers", "pkcs11-providers" })
            file(name, QString(name) + " %U/marker.so", name + code);
        file("plugin after two dashes", "--plugin %U/marker.so", "plugin" + code);
        file("plugin in a connection block",
            "<connection>\nremote 198.51.100.10 1194\nplugin %U/marker.so\n</connection>",
            "connection: not an allowed directive");
        option("plugin on the command line", { "--plugin", "%U/marker.so" },
            "--plugin: not an allowed option");
        option("plugin as a value", { "--remote", "--plugin", "%U/marker.so" },
            "--remote lacks its value");
        // Programs root OpenVPN would run in place of its own work; the
        // script hooks are left out (leftOutLinesRunNothing).
        for (const char *name : { "tls-verify", "iproute" })
            file(name, QString(name) + " %U/mark.sh\nscript-security 2", name + code);
        option("up on the command line", { "--up", "%U/mark.sh", "--script-security", "2" },
            "--up: not an allowed option");
        // Root-only files overwritten.
        for (const char *name :
            { "log", "log-append", "writepid", "status", "replay-persist", "tls-export-cert" })
            file(name, QString(name) + " %R/target", name + written);
        file("management socket", "management %R/target unix",
            "management: only the client's command line may give it");
        option("log on the command line", { "--log", "%R/target" }, "--log: not an allowed option");
        option("management socket on the command line", { "--management", "%R/target", "unix" },
            "--management: value not allowed: %R/target");
        // Root-only files read and sent to a proxy, the server or the log.
        file("proxy password file", "http-proxy 127.0.0.1 %P %R/secret basic",
            "http-proxy: takes 2 values");
        file("proxy password file alone", "http-proxy-user-pass %R/secret",
            "http-proxy-user-pass: not allowed: the client answers every password and token on "
            "the management");
        file("password file", "auth-user-pass %R/secret", "auth-user-pass: takes 0 values");
        file("askpass", "askpass %R/secret", "askpass" + read);
        file("nested configuration", "config %R/secret", "config" + read);
        file("static key", "secret %R/secret", "secret: value not allowed: %R/secret");
        file("certificate elsewhere", "ca %R/secret", "ca: value not allowed: %R/secret");
        for (const char *name : { "cert", "key", "pkcs12", "extra-certs", "crl-verify" })
            file(name, QString(name) + " %R/secret",
                QString(name) + ": value not allowed: %R/secret");
        file("dh", "dh %R/secret", "dh: not allowed: an option of servers");
        // A backslash before the line feed: OpenVPN would read the name with
        // the line feed as the file word, after the check saw none.
        for (const char *line : { "auth-user-pass %U/secret\\",
                 "http-proxy 127.0.0.1 %P %U/secret\\", "socks-proxy 127.0.0.1 %P %U/secret\\" })
            file(line, line, "(line): a backslash at the line's end");
        option("tls-crypt elsewhere", { "--tls-crypt", "%R/secret" },
            "--tls-crypt: value not allowed: %R/secret");
        option("proxy password file on the command line",
            { "--http-proxy", "127.0.0.1", "%P", "%R/secret", "basic" },
            "--http-proxy: takes 2 values");
        // Links in place of the directory, the site or a named file, and a
        // site the user cannot read.
        QTest::newRow("directory is a link to a root-only one")
            << QString() << QStringList() << "linked-dir"
            << "site.ovpn" << 67
            << "--cd: %U/linked-dir: a link the user could have placed: linked-dir";
        QTest::newRow("site is a link to a root-only one")
            << QString() << QStringList() << QString() << "linked.ovpn" << 67
            << "--config: linked.ovpn: Too many levels of symbolic links";
        QTest::newRow("site root left in the user's directory")
            << QString() << QStringList() << QString() << "root-only.ovpn" << 67
            << "--config: root-only.ovpn: Permission denied";
        file("certificate is a link to a root-only file", "cert linked.crt",
            "cert: linked.crt: Too many levels of symbolic links", 1, 71);
        option("command-line key is a link to a root-only file", { "--tls-crypt", "linked.crt" },
            "--tls-crypt: tls-crypt: linked.crt: Too many levels of symbolic links", 71);
    }

    void refusesWithNothingLoadedWrittenOrRead()
    {
        QFETCH(QString, added);
        QFETCH(QStringList, arguments);
        QFETCH(QString, directory);
        QFETCH(QString, config);
        QFETCH(int, exitCode);
        QFETCH(QString, message);

        QTcpServer proxy;
        QVERIFY(proxy.listen(QHostAddress::LocalHost));
        const auto fill = [&](QString text) {
            return text.replace("%U", m_user->path())
                .replace("%R", m_root->directory.path())
                .replace("%P", QString::number(proxy.serverPort()));
        };
        QByteArray site = NetworkLab::openVpnSite("udp").toUtf8();
        if (!added.isEmpty())
            site += fill(added).toUtf8() + "\n";
        write(m_user->filePath("site.ovpn"), site);
        QVERIFY(TestUser::own(m_user->filePath("site.ovpn")));
        for (QString &argument : arguments)
            argument = fill(argument);
        if (message.startsWith('+')) {
            const int line = m_siteLines + message.section(':', 0, 0).mid(1).toInt();
            message = "configuration line " + QString::number(line) + ":" + message.section(':', 1);
        }
        message = fill(message);
        const auto before = m_root->state();
        const QByteArray serverLog = m_lab->serverLog("udp");

        ScriptedManagementPeer peer(NetworkLab::user(), NetworkLab::password());
        QProcess launcher;
        start(launcher, peer, directory.isEmpty() ? m_user->path() : m_user->filePath(directory),
            config, arguments);
        // A refusal ends the launcher at once; had OpenVPN started instead, it
        // has had the time to connect through the peer and act when it is
        // killed.
        const bool ended
            = QTest::qWaitFor([&launcher] { return launcher.state() == QProcess::NotRunning; },
                kelvoran::test::scaled(10000));
        if (!ended) {
            launcher.kill();
            launcher.waitForFinished(kelvoran::test::scaled(5000));
        }
        const QByteArray output = launcher.readAllStandardOutput();
        const QByteArray errors = launcher.readAllStandardError();

        // What root did first, then how the launcher said no.
        QVERIFY2(!QFile::exists(m_user->filePath("loaded")), "the user's library was loaded");
        QVERIFY2(!QFile::exists(m_user->filePath("ran")), "the user's script ran");
        QVERIFY2(m_root->state() == before, "the root-only directory changed");
        QVERIFY2(!output.contains(m_root->secret) && !errors.contains(m_root->secret),
            "the root-only secret was logged");
        // Accepted while the event loop ran, or waiting still.
        QVERIFY2(!proxy.hasPendingConnections() && !proxy.waitForNewConnection(0),
            "a proxy was reached");
        QVERIFY2(!m_lab->serverLog("udp").mid(serverLog.size()).contains(m_root->secret),
            "the root-only secret was sent to the server");
        QVERIFY2(ended, qPrintable(output + peer.lines().join(QLatin1Char('\n')).toUtf8()));
        QCOMPARE(launcher.exitCode(), exitCode);
        QCOMPARE(QString::fromLocal8Bit(errors), "openvpn launcher: " + message + "\n");
        QCOMPARE(peer.lines(), QStringList());
    }

    // What a site leaves out runs nothing as root: the script hooks with the
    // script security that would let them run, and a plugin marked as an
    // option OpenVPN may skip. Through the launcher the site connects and
    // leaves no mark until OpenVPN has ended; the same site given to OpenVPN
    // alone runs the hooks or loads the plugin, so each mark would be left.
    void leftOutLinesRunNothing_data()
    {
        QTest::addColumn<QString>("added"); // lines after the lab's site
        QTest::addColumn<bool>("launched"); // through the launcher, or OpenVPN alone
        QTest::addColumn<QString>("mark"); // what a line that ran leaves

        const QString hooks = "script-security 2\nup %U/mark.sh\nup-restart\ndown %U/mark.sh\n"
                              "down-pre\nroute-up %U/mark.sh\nroute-pre-down %U/mark.sh\n"
                              "ipchange %U/mark.sh\nsetenv-safe LAB yes";
        const QString plugin = "setenv opt plugin %U/marker.so";
        QTest::newRow("script hooks") << hooks << true << "ran";
        QTest::newRow("script hooks, OpenVPN alone") << hooks << false << "ran";
        QTest::newRow("a plugin OpenVPN may skip") << plugin << true << "loaded";
        QTest::newRow("a plugin OpenVPN may skip, OpenVPN alone") << plugin << false << "loaded";
    }

    void leftOutLinesRunNothing()
    {
        QFETCH(QString, added);
        QFETCH(bool, launched);
        QFETCH(QString, mark);

        write(m_user->filePath("site.ovpn"),
            NetworkLab::openVpnSite("udp").toUtf8() + added.replace("%U", m_user->path()).toUtf8()
                + "\n");
        QVERIFY(TestUser::own(m_user->filePath("site.ovpn")));
        ScriptedManagementPeer peer(NetworkLab::user(), NetworkLab::password());
        QProcess openVpn;
        start(openVpn, peer, m_user->path(), "site.ovpn", {}, launched);
        const auto stop = qScopeGuard([&openVpn] { end(openVpn); });
        if (!launched) {
            QTRY_VERIFY_WITH_TIMEOUT(
                QFile::exists(m_user->filePath(mark)), kelvoran::test::scaled(15000));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            peer.states().contains("CONNECTED") || openVpn.state() == QProcess::NotRunning,
            kelvoran::test::scaled(15000));
        QVERIFY2(peer.states().contains("CONNECTED"),
            qPrintable(peer.lines().join('\n') + '\n' + openVpn.readAll()));
        // The hooks of the tunnel's end run as it ends.
        peer.send("signal SIGTERM");
        QVERIFY(openVpn.waitForFinished(kelvoran::test::scaled(10000)));
        QVERIFY2(!QFile::exists(m_user->filePath(mark)), qPrintable(mark));
    }

    // Hostile splits of a line: each is refused naming its line, or OpenVPN
    // reads exactly the word the check saw, as its own option dump shows.
    void readsExactlyWhatWasChecked_data()
    {
        QTest::addColumn<QByteArray>("added"); // after the lab's site and "verb 4"
        QTest::addColumn<bool>("crlf"); // the whole site with CR LF line ends
        QTest::addColumn<QString>("read"); // what OpenVPN reads as verify-x509-name
        QTest::addColumn<QString>("refusal"); // of the added line; empty: read

        const auto refused = [](const char *row, const QByteArray &added, const QString &why) {
            QTest::newRow(row) << added << false << QString() << why;
        };
        const auto read
            = [](const char *row, const QByteArray &added, const QString &word, bool crlf = false) {
                  QTest::newRow(row) << added << crlf << word << QString();
              };
        refused("a backslash before the line feed", "verify-x509-name abc\\\n",
            "(line): a backslash at the line's end");
        refused("a backslash before CR LF", "verify-x509-name abc\\\r\n",
            "(line): a backslash at the line's end");
        refused("a backslash at the end of the file", "verify-x509-name abc\\",
            "(line): a backslash at the line's end");
        refused("a NUL byte", QByteArray("verify-x509-name abc") + '\0' + "up /bin/sh\n",
            "(line): a NUL byte");
        refused("an unclosed quote", "verify-x509-name \"abc\n", "(line): an unclosed quote");
        refused("a stray backslash", "verify-x509-name a\\bc\n", "(line): a stray backslash");
        refused("an escaped # where a word starts", "verify-x509-name \\#abc\n",
            "verify-x509-name: takes 1 to 2 values");
        refused("quotes inside words", "verify-x509-name ab\"c d\"\n",
            "verify-x509-name: value not allowed: d\"");
        refused("longer once written out", "verify-x509-name '" + QByteArray(230, '"') + "'\n",
            "verify-x509-name: longer than OpenVPN reads at once when written out");
        read("an escaped blank", "verify-x509-name a\\ b\n", "a b");
        read("double quotes", "verify-x509-name \"a b#c;d\" name\n", "a b#c;d");
        read("escaped quotes", "verify-x509-name \"a\\\"b\\\\c\"\n", "a\"b\\c");
        read("single quotes keep backslashes", "verify-x509-name 'a\\b \"c\"'\n", "a\\b \"c\"");
        read("tabs", "verify-x509-name\tabc\tname\n", "abc");
        read("a comment after #", "verify-x509-name abc # up /bin/sh\n", "abc");
        read("a comment after ;", "verify-x509-name abc ;up /bin/sh\n", "abc");
        read("# inside a word", "verify-x509-name abc#def\n", "abc#def");
        read("a CR LF file", "verify-x509-name abc\n", "abc", true);
    }

    void readsExactlyWhatWasChecked()
    {
        QFETCH(QByteArray, added);
        QFETCH(bool, crlf);
        QFETCH(QString, read);
        QFETCH(QString, refusal);

        QByteArray site = NetworkLab::openVpnSite("udp").toUtf8() + "verb 4\n";
        if (crlf)
            site.replace("\n", "\r\n"), added.replace("\n", "\r\n");
        write(m_user->filePath("site.ovpn"), site + added);
        QVERIFY(TestUser::own(m_user->filePath("site.ovpn")));
        ScriptedManagementPeer peer(NetworkLab::user(), NetworkLab::password());
        QProcess launcher;
        start(launcher, peer, m_user->path(), "site.ovpn", {});
        const auto stop = qScopeGuard([&launcher] { end(launcher); });
        if (!refusal.isEmpty()) {
            QVERIFY(launcher.waitForFinished(kelvoran::test::scaled(10000)));
            QCOMPARE(launcher.exitCode(), 68);
            QCOMPARE(QString::fromLocal8Bit(launcher.readAllStandardError()),
                QString("openvpn launcher: configuration line %1: %2\n")
                    .arg(m_siteLines + 2)
                    .arg(refusal));
            return;
        }
        const QByteArray output = optionDump(launcher);
        const QByteArray key = "  verify_x509_name = '";
        const int start = output.indexOf(key) + key.size();
        QVERIFY2(start >= key.size(), output.constData());
        QCOMPARE(QString::fromUtf8(output.mid(start, output.indexOf("'\n", start) - start)), read);
    }

    // OpenVPN reads 16 words of a line and drops the rest without a word:
    // alone, it takes 14 of a line's 15 search domains. Through the launcher
    // a line of 16 words is read whole and one of 17 is refused, naming it.
    void readsAsManyWordsAsOpenVpn_data()
    {
        QTest::addColumn<int>("domains"); // on the line "dns search-domains ..."
        QTest::addColumn<bool>("launched"); // through the launcher, or OpenVPN alone
        QTest::addColumn<int>("read"); // the domains OpenVPN reads; 0: refused

        QTest::newRow("15 domains, OpenVPN alone") << 15 << false << 14;
        QTest::newRow("14 domains") << 14 << true << 14;
        QTest::newRow("15 domains") << 15 << true << 0;
    }

    void readsAsManyWordsAsOpenVpn()
    {
        QFETCH(int, domains);
        QFETCH(bool, launched);
        QFETCH(int, read);

        const auto domain = [](int i) { return "d" + QByteArray::number(i) + ".example"; };
        QByteArray line = "dns search-domains";
        for (int i = 1; i <= domains; ++i)
            line += " " + domain(i);
        write(m_user->filePath("site.ovpn"),
            NetworkLab::openVpnSite("udp").toUtf8() + "verb 4\n" + line + "\n");
        QVERIFY(TestUser::own(m_user->filePath("site.ovpn")));
        ScriptedManagementPeer peer(NetworkLab::user(), NetworkLab::password());
        QProcess openVpn;
        start(openVpn, peer, m_user->path(), "site.ovpn", {}, launched);
        const auto stop = qScopeGuard([&openVpn] { end(openVpn); });
        if (read == 0) {
            QVERIFY(openVpn.waitForFinished(kelvoran::test::scaled(10000)));
            QCOMPARE(openVpn.exitCode(), 68);
            QCOMPARE(QString::fromLocal8Bit(openVpn.readAllStandardError()),
                QString("openvpn launcher: configuration line %1: dns: more than the 16 words "
                        "OpenVPN reads of a line\n")
                    .arg(m_siteLines + 2));
            return;
        }
        // Its option dump lists the search domains it read, one a line.
        const QByteArray output = optionDump(openVpn);
        QVERIFY2(output.contains("DNS search domains:"), output.constData());
        QVERIFY2(output.contains(" " + domain(read) + "\n"), output.constData());
        QVERIFY2(!output.contains(domain(read + 1)), output.constData());
    }

    // The control of the proxy rows: a site's own proxy, without a file,
    // is reached through the launcher, so a row that saw none proves it.
    void proxyOfTheSiteIsReached_data()
    {
        QTest::addColumn<QString>("directive");

        QTest::newRow("http-proxy") << "http-proxy";
        QTest::newRow("socks-proxy") << "socks-proxy";
    }

    void proxyOfTheSiteIsReached()
    {
        QFETCH(QString, directive);

        QTcpServer proxy;
        QVERIFY(proxy.listen(QHostAddress::LocalHost));
        write(m_user->filePath("site.ovpn"),
            NetworkLab::openVpnSite("tcp").toUtf8() + directive.toUtf8() + " 127.0.0.1 "
                + QByteArray::number(proxy.serverPort()) + "\n");
        QVERIFY(TestUser::own(m_user->filePath("site.ovpn")));
        ScriptedManagementPeer peer(NetworkLab::user(), NetworkLab::password());
        QProcess launcher;
        start(launcher, peer, m_user->path(), "site.ovpn", {});
        const auto stop = qScopeGuard([&launcher] { end(launcher); });
        // The management peer answers in the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(proxy.hasPendingConnections(), kelvoran::test::scaled(10000));
    }

    // A site as a provider writes it, with every ordinary client directive
    // and the client's own certificate and key named or inline, reaches the
    // lab's server over UDP and TCP through the launcher.
    void providerSitesConnect_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QByteArray>("ownKey"); // the client's certificate and key

        const auto inlineFile = [this](const char *tag, const char *name) {
            QFile file(m_keys.filePath(name));
            file.open(QIODevice::ReadOnly);
            QByteArray content = file.readAll();
            if (QByteArray(tag) == "pkcs12") {
                const QByteArray encoded = content.toBase64();
                content.clear();
                for (int i = 0; i < encoded.size(); i += 64)
                    content += encoded.mid(i, 64) + "\n";
            }
            return "<" + QByteArray(tag) + ">\n" + content + "</" + tag + ">\n";
        };
        QTest::newRow("UDP, named certificate and key")
            << "udp" << QByteArray("cert client.crt\nkey client.key\n");
        QTest::newRow("TCP, inline certificate and key")
            << "tcp" << inlineFile("cert", "client.crt") + inlineFile("key", "client.key");
        QTest::newRow("UDP, inline PKCS#12") << "udp" << inlineFile("pkcs12", "client.p12");
        QTest::newRow("TCP, named PKCS#12") << "tcp" << QByteArray("pkcs12 client.p12\n");
    }

    void providerSitesConnect()
    {
        QFETCH(QString, protocol);
        QFETCH(QByteArray, ownKey);

        const bool udp = protocol == "udp";
        const QByteArray site = "client\ndev tun\nproto " + protocol.toUtf8() + "\nremote "
            + NetworkLab::serverName().toUtf8() + " "
            + QByteArray::number(udp ? NetworkLab::udpPort() : NetworkLab::tcpPort())
            + "\nresolv-retry infinite\nnobind\npersist-key\npersist-tun\n"
              "remote-cert-tls server\nns-cert-type server\nverify-x509-name lab-server name\n"
              "auth-user-pass\nauth-nocache\ntls-client\npull\nfloat\n"
              "data-ciphers AES-256-GCM:AES-128-GCM\ndata-ciphers-fallback AES-256-CBC\n"
              "key-direction 1\n"
            + (udp ? "comp-lzo no\nexplicit-exit-notify 2\nfragment 1400\nkeepalive 10 60\n"
                   : "compress stub-v2\nping 10\nping-restart 60\n")
            + "reneg-sec 0\nmssfix 1400\n"
              "sndbuf 393216\nrcvbuf 393216\nmute-replay-warnings\nroute-delay 1\n"
              "setenv CLIENT_CERT 0\nsetenv UV_EXAMPLE yes\nconnect-retry 2 10\n"
              "server-poll-timeout 10\nmute 20\nverb 3\nca ca.crt\n"
            + ownKey;
        write(m_user->filePath("site.ovpn"), site);
        QVERIFY(TestUser::own(m_user->filePath("site.ovpn")));
        for (const char *name : { "client.crt", "client.key", "client.p12" }) {
            QVERIFY(QFile::copy(m_keys.filePath(name), m_user->filePath(name)));
            QVERIFY(TestUser::own(m_user->filePath(name)));
        }
        ScriptedManagementPeer peer(NetworkLab::user(), NetworkLab::password());
        QProcess launcher;
        start(launcher, peer, m_user->path(), "site.ovpn", {});
        const auto stop = qScopeGuard([&] {
            peer.send("signal SIGTERM");
            if (!launcher.waitForFinished(kelvoran::test::scaled(5000))) {
                launcher.kill();
                launcher.waitForFinished(kelvoran::test::scaled(5000));
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(
            peer.states().contains("CONNECTED") || launcher.state() == QProcess::NotRunning,
            kelvoran::test::scaled(15000));
        QVERIFY2(peer.states().contains("CONNECTED"),
            qPrintable(peer.lines().join('\n') + '\n' + launcher.readAll()));
    }

private:
    static void write(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), qint64(content.size()));
    }

    // What OpenVPN printed up to its version line, which follows the dump
    // of its options at verb 4.
    static QByteArray optionDump(QProcess &openVpn)
    {
        QByteArray output;
        (void)QTest::qWaitFor(
            [&] {
                output += openVpn.readAllStandardOutput();
                return output.contains("library versions")
                    || openVpn.state() == QProcess::NotRunning;
            },
            kelvoran::test::scaled(10000));
        return output + openVpn.readAllStandardOutput();
    }

    // Ends the launcher, or the OpenVPN it became, however far it got.
    static void end(QProcess &launcher)
    {
        launcher.terminate();
        if (!launcher.waitForFinished(kelvoran::test::scaled(5000))) {
            launcher.kill();
            launcher.waitForFinished(kelvoran::test::scaled(5000));
        }
    }

    // As the client starts it: real ids the user's, effective ids 0, and the
    // client's own arguments but --script-security 1, so that a script a row
    // enables in the site would run if it passed. Not launched: the system's
    // OpenVPN alone as root, with the arguments the launcher would pass.
    void start(QProcess &launcher, ScriptedManagementPeer &peer, const QString &directory,
        const QString &config, const QStringList &extra, bool launched = true)
    {
        QVERIFY(peer.port() != 0);
        const QStringList arguments
            = QStringList { "--cd", directory, "--config", config, "--management", "127.0.0.1",
                  QString::number(peer.port()), "--management-client", "--management-hold",
                  "--management-query-passwords", "--auth-retry", "interact", "--route-noexec" }
            + (launched ? QStringList { "--iproute", "/usr/sbin/ip", "--ncp-disable" }
                        : QStringList())
            + QStringList { "--cipher", "AES-256-GCM", "--auth", "SHA512", "--tls-crypt", "ta.key",
                  "--tls-version-min", "1.3" }
            + extra;
        if (!launched) {
            launcher.start("/usr/sbin/openvpn", arguments);
            QVERIFY(launcher.waitForStarted(kelvoran::test::scaled(5000)));
            return;
        }
        ScopedUserIds user;
        QVERIFY(user.isDropped() && seteuid(0) == 0 && setegid(0) == 0);
        launcher.start(m_lab->applicationDirectory().launcherPath(), arguments);
        QVERIFY(launcher.waitForStarted(kelvoran::test::scaled(5000)));
    }

    std::unique_ptr<NetworkLab> m_lab;
    QTemporaryDir m_keys;
    std::unique_ptr<QTemporaryDir> m_user;
    std::unique_ptr<RootFiles> m_root;
    int m_siteLines = 0;
};

KELVORAN_ROOT_TEST_MAIN(TestLauncherAttacks)
#include "tst_launcherattacks.moc"
