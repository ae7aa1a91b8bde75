/*
 * Builds a network of namespaces, with the client's own linked to an ISP and the ISP to a VPN
 * provider, then starts the services in them and writes a configuration directory that describes
 * them. The constructor runs build(), whose stages depend on the ones before: links, resolvers,
 * echo service, leak probe, certificates, VPN servers, configuration. Stages report through
 * step(), which keeps the first failure for failure(). Many accessors dereference objects made
 * along the way, so check isUp() before using them. Later calls can offer more connection methods
 * by writing the site's lists again.
 */
#include "NetworkLab.h"
#include "TestTime.h"

#include "ConfigDirectory.h"
#include "HostSnapshot.h"
#include "NamespaceSandbox.h"
#include "TestUser.h"

#include "serverlist/ServerCatalogue.h"
#include "serverlist/ServerSiteLookup.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>

namespace kelvoran::test {

namespace {

const QString python = QStringLiteral("/usr/bin/python3");
// Where ocserv takes the TCP connections the TCP OpenVPN server passes on.
const int openConnectInnerPort = 4443;

// The configuration of one OpenVPN server. File names in it are relative and resolve through the
// --cd that startServers() passes.
QString serverConfig(const QString &protocol)
{
    const bool udp = protocol == "udp";
    const QString subnet = udp ? "198.51.100.128" : "198.51.100.192";
    // The namespace has several server addresses, and multihome makes UDP replies leave from the
    // one the client used. port-share passes TCP connections that are not OpenVPN's on to ocserv.
    // Clients show no certificate, so the user name stands in as the common name, and this is what
    // picks the file in client-config-dir.
    return QStringList {
        "dev lab-" + protocol,
        "dev-type tun",
        udp ? "proto udp4\nport 1194\nmultihome"
            : "proto tcp4-server\nport 443\nport-share 127.0.0.1 "
                + QString::number(openConnectInnerPort),
        "topology subnet",
        "server " + subnet + " 255.255.255.192",
        "push \"redirect-gateway def1\"",
        "push \"dhcp-option DNS " + NetworkLab::vpnResolver(protocol) + "\"",
        "keepalive 2 20",
        "ca ca.crt",
        "cert server.crt",
        "key server.key",
        "dh none",
        "tls-crypt ta.key",
        "data-ciphers AES-256-GCM:AES-128-GCM:CHACHA20-POLY1305",
        "verify-client-cert none",
        "username-as-common-name",
        "client-config-dir ccd-" + protocol,
        "duplicate-cn",
        "script-security 2",
        "auth-user-pass-verify verify-user via-file",
        "verb 3",
    }
               .join('\n')
        + '\n';
}

// The client's side of serverConfig(). The name it verifies is the CN that makeCertificates()
// gives the server, so the two must change together. The tls-crypt key and the cipher are not
// named here; writeSite() puts them into config5.json.
QString clientConfig(const QString &protocol)
{
    const bool udp = protocol == "udp";
    return QStringList {
        "client",
        "dev tun",
        udp ? "proto udp" : "proto tcp-client",
        QString("remote %1 %2").arg(NetworkLab::serverName()).arg(udp ? 1194 : 443),
        "nobind",
        "remote-cert-tls server",
        "verify-x509-name lab-server name",
        "ca ca.crt",
        "auth-user-pass",
        "auth-nocache",
        "verb 3",
    }
               .join('\n')
        + '\n';
}

// JSON strings are Python string literals too.
QString pythonString(const QString &text)
{
    // Writes the text as an array of one, ["a\"b"], and cuts off the brackets, which leaves the
    // quoted and escaped string.
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

bool openConnectWorker(pid_t process)
{
    QFile name(QString("/proc/%1/comm").arg(process));
    // The kernel ends comm with a newline, so the comparison includes it. A process that has gone
    // has no such file and counts as no worker.
    return name.open(QIODevice::ReadOnly) && name.readAll() == "ocserv-worker\n";
}

QList<pid_t> childrenOf(qint64 parent)
{
    QList<pid_t> processes;
    QFile children(QString("/proc/%1/task/%1/children").arg(parent));
    // A server that is not running has the id 0 and gives an empty list.
    if (parent <= 0 || !children.open(QIODevice::ReadOnly))
        return processes;
    for (const QByteArray &child : children.readAll().trimmed().split(' ')) {
        // An empty list of children still splits into one empty item, which converts to 0 and is
        // dropped. This matters to the callers: kill() with 0 would signal the test's own process
        // group.
        const pid_t process = pid_t(child.toLongLong());
        if (process > 0)
            processes.append(process);
    }
    return processes;
}

// ocserv's processes that each serve one client.
QList<pid_t> openConnectWorkers(qint64 server)
{
    // ocserv has helper processes among its children too, so the workers are told apart by name.
    QList<pid_t> workers = childrenOf(server);
    workers.erase(std::remove_if(workers.begin(), workers.end(),
                      [](pid_t process) { return !openConnectWorker(process); }),
        workers.end());
    return workers;
}

} // namespace

// The lab's own account comes first, then the extra ones; both the OpenVPN password check and
// ocserv's password file are made from this list. A failed build does not throw: it is logged, and
// isUp() stays false.
NetworkLab::NetworkLab(const QList<Account> &extraAccounts)
    : m_accounts(QList<Account> { { user(), password() } } + extraAccounts)
{
    m_up = build();
    if (!m_up)
        qWarning() << "network lab:" << m_failure;
}

NetworkLab::~NetworkLab()
{
    // The ISP's resolver ends with the lab, so the file must not go on naming it.
    QFile resolvConf("/etc/resolv.conf");
    if (resolvConf.open(QIODevice::WriteOnly | QIODevice::Truncate))
        resolvConf.write("nameserver 127.0.0.53\n");
}

bool NetworkLab::isUp() const
{
    return m_up;
}

QString NetworkLab::failure() const
{
    return m_failure;
}

bool NetworkLab::step(bool ok, const QString &what)
{
    // Later failures often follow from the first, so only that one is kept. The result is passed
    // through unchanged so that calls can be chained with && and ||.
    if (!ok && m_failure.isEmpty())
        m_failure = what;
    return ok;
}

bool NetworkLab::run(const QString &program, const QStringList &arguments, PeerNamespace *peer)
{
    QString output;
    // Without a peer the command runs on the client's side.
    const int code = peer ? peer->run(program, arguments, &output)
                          : NamespaceSandbox::run(program, arguments, &output);
    return step(code == 0,
        (peer ? peer->name() + ": " : QString()) + program + " " + arguments.join(' ') + ": "
            + output.trimmed());
}

QString NetworkLab::file(const QString &name) const
{
    return m_files.path() + "/" + name;
}

bool NetworkLab::build()
{
    // The sandbox check has to stay first: the chain stops at it, so none of the changes to links,
    // routes and resolv.conf below are made outside the sandbox.
    if (!step(NamespaceSandbox::active(), "not inside the namespace sandbox")
        || !step(m_files.isMounted(), "no directory for the lab's files")
        || !step(TestUser::ensure(), "no test user for the leak probe"))
        return false;

    // Client to ISP, as PeerNamespace links them; ISP to VPN by a link of its own.
    m_isp = std::make_unique<PeerNamespace>("isp", clientAddress() + "/24", ispGateway() + "/24");
    m_vpn = std::make_unique<PeerNamespace>("vpn");
    if (!step(m_isp->isUp() && m_vpn->isUp(), "cannot make the isp and vpn namespaces"))
        return false;
    // The ISP's end of the client's link, named after the client's end; captureInterface() builds
    // the same name.
    const QString ispSide = m_isp->localInterface() + "-p";
    PeerNamespace *isp = m_isp.get();
    PeerNamespace *vpn = m_vpn.get();
    // The order counts: an address needs its link, and a route needs its gateway to be reachable
    // already. nodad makes IPv6 addresses usable at once, without waiting for duplicate address
    // detection. ping_group_range lets users without privileges send pings. The VPN forwards
    // nothing by default; links whose names begin with "lab-" may exchange packets with target()
    // and webAddress() alone, so a tunnel's device name must keep that prefix.
    const bool linked
        = run("ip",
              { "-6", "addr", "add", clientAddress6() + "/64", "dev", outerInterface(), "nodad" })
        && run("ip", { "route", "add", "default", "via", ispGateway() })
        && run("ip", { "-6", "route", "add", "default", "via", ispGateway6() })
        && run("sysctl", { "-qw", "net.ipv4.ping_group_range=0 2147483647" })
        && run("ip", { "-6", "addr", "add", ispGateway6() + "/64", "dev", ispSide, "nodad" }, isp)
        && run("ip",
            { "link", "add", "isp-vpn", "netns", "isp", "type", "veth", "peer", "name", "vpn-isp",
                "netns", "vpn" })
        && run("ip", { "addr", "add", "198.51.100.1/25", "dev", "isp-vpn" }, isp)
        && run("ip", { "link", "set", "isp-vpn", "up" }, isp)
        && run("ip", { "addr", "add", target() + "/32", "dev", "lo" }, isp)
        && run("ip", { "addr", "add", ispResolver() + "/32", "dev", "lo" }, isp)
        && run("ip", { "addr", "add", webAddress() + "/32", "dev", "lo" }, isp)
        && run("ip", { "addr", "add", proxyAddress() + "/32", "dev", "lo" }, isp)
        && run("ip", { "-6", "addr", "add", target6() + "/128", "dev", "lo", "nodad" }, isp)
        && run("ip", { "route", "add", "198.51.100.128/25", "via", serverAddresses()[0] }, isp)
        && run("sysctl", { "-qw", "net.ipv4.ip_forward=1" }, isp)
        && run("ip", { "addr", "add", serverAddresses()[0] + "/25", "dev", "vpn-isp" }, vpn)
        && run("ip", { "addr", "add", serverAddresses()[1] + "/25", "dev", "vpn-isp" }, vpn)
        && run("ip", { "link", "set", "vpn-isp", "up" }, vpn)
        && run("ip", { "route", "add", "default", "via", "198.51.100.1" }, vpn)
        && run("sysctl", { "-qw", "net.ipv4.ip_forward=1" }, vpn)
        && run("iptables", { "-P", "FORWARD", "DROP" }, vpn)
        && run("iptables", { "-A", "FORWARD", "-i", "lab-+", "-d", target(), "-j", "ACCEPT" }, vpn)
        && run("iptables", { "-A", "FORWARD", "-o", "lab-+", "-s", target(), "-j", "ACCEPT" }, vpn)
        && run(
            "iptables", { "-A", "FORWARD", "-i", "lab-+", "-d", webAddress(), "-j", "ACCEPT" }, vpn)
        && run("iptables", { "-A", "FORWARD", "-o", "lab-+", "-s", webAddress(), "-j", "ACCEPT" },
            vpn);
    if (!linked)
        return false;

    QFile resolvConf("/etc/resolv.conf");
    if (!step(resolvConf.open(QIODevice::WriteOnly | QIODevice::Truncate)
                && resolvConf.write(("nameserver " + ispResolver() + "\n").toLatin1()) > 0,
            "cannot write resolv.conf"))
        return false;
    // Writes are buffered, so the file is closed before anything looks up a name.
    resolvConf.close();

    // Both resolvers have a record for testName(), ispAnswer() here and vpnAnswer() in the VPN, so
    // the answer can tell which one was asked. The VPN servers' own name is known only here, where
    // a client without a tunnel can ask for it.
    m_ispResolver = std::make_unique<LabResolver>(*m_isp, QStringList { ispResolver() },
        QMap<QString, QStringList> { { serverName(), serverAddresses() },
            { testName(), { ispAnswer() } }, { webHost(), { webAddress() } },
            { proxyName(), { proxyAddress() } }, { mixedWebName(), { "0.0.0.0", webAddress() } },
            { ipv6OnlyName(), { "2001:db8:3::80" } } });
    m_vpnResolver = std::make_unique<LabResolver>(*m_vpn,
        QStringList { vpnResolver("udp"), vpnResolver("tcp"), wireGuardGateway() },
        QMap<QString, QStringList> {
            { testName(), { vpnAnswer() } }, { webHost(), { webAddress() } } });
    m_echo = LabProcess(m_isp->start(
        python, { "-c", QString::fromUtf8(tools()), "echo", QString::number(echoPort()) }));
    // The resolvers were already waited for in their constructors; this catches one that has ended
    // since, for example over a bad argument.
    if (!step(m_ispResolver->isRunning() && m_vpnResolver->isRunning(), "dnsmasq does not run")
        || !step(m_echo.waitFor("ready\n"), "the echo service does not run"))
        return false;

    // Traffic to these ports of the servers is tunnel traffic and no leak. The form "udp 1194"
    // must match what capturedSince() puts together from a packet's fields.
    LeakProbe::Network network { outerInterface(), ispSide, clientAddress(), target(), target6(),
        echoPort(), ispResolver(), serverAddresses(),
        { "udp " + QString::number(udpPort()), "tcp " + QString::number(tcpPort()),
            "udp " + QString::number(wireGuardPort()),
            "udp " + QString::number(openConnectPort()) } };
    // The scrambled ports are listed from the start, although their relays run only after
    // addScrambledServers().
    for (const ScrambledServer &server : scrambledServers())
        network.tunnelPorts << server.protocol + " " + QString::number(server.port);
    // The constructor starts the capture on ispSide, so the link has to exist by now.
    m_leakProbe = std::make_unique<LeakProbe>(*m_isp, *m_ispResolver, network, tools());
    for (const QString &server : serverAddresses())
        m_leakProbe->nameDestination(server, "a VPN server");
    m_leakProbe->nameDestination(webAddress(), "the provider's web host " + webHost());
    m_leakProbe->nameDestination(ispResolver(), "the ISP resolver");
    m_leakProbe->nameDestination(target(), "the target");
    m_application = std::make_unique<ApplicationDirectory>();
    // The chain keeps the order: both servers need the CA, and the configuration directory takes
    // copies of ca.crt and ta.key.
    return step(m_leakProbe->isReady(), "the leak probe's capture does not run")
        && step(m_application->isReady(), "no application directory") && makeCertificates()
        && startServers() && startOpenConnectServer() && fillConfigDirectory();
}

bool NetworkLab::makeCertificates()
{
    const QString extensions = file("server.ext");
    QFile extensionFile(extensions);
    if (!step(extensionFile.open(QIODevice::WriteOnly), "cannot write server.ext"))
        return false;
    // The client's "remote-cert-tls server" accepts only a certificate meant for servers, hence
    // serverAuth.
    extensionFile.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                        "extendedKeyUsage=serverAuth\n");
    // openssl reads this file by name below, so it must be written out first.
    extensionFile.close();
    // -nodes leaves the keys without a passphrase, as the servers start with nobody to type one.
    const QStringList ecKey { "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
        "-nodes" };
    // A self-signed CA, then the server's request, which the CA signs, then the tls-crypt key.
    // Each command reads files of the ones before it, so the chain stops at the first that fails.
    return run("openssl",
               QStringList { "req", "-x509" } + ecKey
                   + QStringList { "-keyout", file("ca.key"), "-out", file("ca.crt"), "-days", "2",
                       "-subj", "/CN=Kelvoran Lab CA", "-addext",
                       "basicConstraints=critical,CA:TRUE", "-addext",
                       "keyUsage=critical,keyCertSign,cRLSign" })
        && run("openssl",
            QStringList { "req" } + ecKey
                + QStringList { "-keyout", file("server.key"), "-out", file("server.csr"), "-subj",
                    "/CN=lab-server" })
        && run("openssl",
            { "x509", "-req", "-in", file("server.csr"), "-CA", file("ca.crt"), "-CAkey",
                file("ca.key"), "-CAcreateserial", "-out", file("server.crt"), "-days", "2",
                "-extfile", extensions })
        && run("openvpn", { "--genkey", "secret", file("ta.key") });
}

bool NetworkLab::startServers()
{
    QFile verify(file("verify-user"));
    if (!step(verify.open(QIODevice::WriteOnly), "cannot write the password check"))
        return false;
    QStringList accounts;
    // Gives a list such as ["name", "secret"] for each account. Written as Python strings, a quote
    // or backslash in a password cannot end the literal early.
    for (const Account &account : m_accounts)
        accounts << "[" + pythonString(account.user) + ", " + pythonString(account.password) + "]";
    // With via-file, OpenVPN passes the path of a file that has the user name on its first line
    // and the password on its second. Exit code 0 accepts the pair, and 1 rejects it.
    verify.write(QString("#!/usr/bin/python3\nimport sys\n"
                         "with open(sys.argv[1], encoding='utf-8') as f:\n"
                         "    given = f.read().split('\\n')[:2]\n"
                         "sys.exit(0 if given in [%1] else 1)\n")
                     .arg(accounts.join(", "))
                     .toUtf8());
    // OpenVPN runs the script directly, so it needs the execute bit.
    verify.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    verify.close();

    for (const QString protocol : { "udp", "tcp" }) {
        // The server's configuration names this directory, so it is made before the server starts;
        // setUserPushes() fills it later.
        if (!step(QDir().mkpath(file("ccd-" + protocol)), "cannot make a client directory"))
            return false;
        QFile config(file("server-" + protocol + ".conf"));
        if (!step(config.open(QIODevice::WriteOnly), "cannot write a server configuration"))
            return false;
        config.write(serverConfig(protocol).toUtf8());
        config.close();
        // The local object goes away at the end of the loop, but the copy kept in the member
        // shares its process.
        LabProcess server(m_vpn->start("/usr/sbin/openvpn",
            { "--cd", m_files.path(), "--config", "server-" + protocol + ".conf" }));
        (protocol == "udp" ? m_udpServer : m_tcpServer) = server;
    }
    // Both servers are started before either is waited for, so they come up side by side.
    for (LabProcess *server : { &m_udpServer, &m_tcpServer }) {
        if (!step(server->waitFor("Initialization Sequence Completed"),
                "an OpenVPN server does not start: " + server->whyNotReady()))
            return false;
    }
    return true;
}

bool NetworkLab::startOpenConnectServer()
{
    // Its workers run as nobody and reach its other processes through the
    // socket files here.
    m_openConnectFiles = std::make_unique<QTemporaryDir>();
    const QString directory = m_openConnectFiles->path();
    const auto path = [&directory](const QString &name) { return directory + "/" + name; };
    // QTemporaryDir makes a directory for its owner alone, which would shut out workers that run
    // as nobody; this gives it mode 0755.
    QFile::setPermissions(directory,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::ExeOther);
    const QString server = openConnectServer();
    QFile extensionFile(path("server.ext"));
    if (!step(extensionFile.open(QIODevice::WriteOnly), "cannot write ocserv's server.ext"))
        return false;
    // The certificate names the server by IP address, for clients that check it against the
    // address they connect to.
    extensionFile.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                        "extendedKeyUsage=serverAuth\nsubjectAltName=IP:"
        + server.toLatin1() + "\n");
    extensionFile.close();
    // Signed by the same CA as the OpenVPN server's certificate, so makeCertificates() has to come
    // first.
    if (!run("openssl",
            { "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", path("server.key"), "-out", path("server.csr"), "-subj",
                "/CN=" + server })
        || !run("openssl",
            { "x509", "-req", "-in", path("server.csr"), "-CA", file("ca.crt"), "-CAkey",
                file("ca.key"), "-CAcreateserial", "-out", path("server.crt"), "-days", "2",
                "-extfile", path("server.ext") }))
        return false;
    QString pin;
    // The pin is the base64 text of the SHA-256 hash of the public key in DER form, not of the
    // certificate. The pipes need a shell.
    NamespaceSandbox::run("sh",
        { "-c",
            "openssl x509 -in " + path("server.crt")
                + " -pubkey -noout | openssl pkey -pubin -outform der"
                  " | openssl dgst -sha256 -binary | base64" },
        &pin);
    m_openConnectPin = "pin-sha256:" + pin.trimmed();

    QByteArray entries;
    for (const Account &account : m_accounts) {
        QProcess hash;
        hash.start("openssl", { "passwd", "-6", "-stdin" });
        // The password goes through standard input, so no character in it can be taken for an
        // option. Closing the channel then tells openssl that no more follows.
        hash.write(account.password.toUtf8() + "\n");
        hash.closeWriteChannel();
        if (!step(hash.waitForFinished(kelvoran::test::scaled(30000)) && hash.exitCode() == 0,
                "cannot hash a password"))
            return false;
        // An entry reads user:group:hash, with "*" for no group. The newline that ends it comes
        // from the output of openssl.
        entries += account.user.toUtf8() + ":*:" + hash.readAllStandardOutput();
    }
    QFile passwords(path("ocpasswd"));
    if (!step(passwords.open(QIODevice::WriteOnly) && passwords.write(entries) > 0,
            "cannot write ocserv's password file"))
        return false;
    passwords.close();
    QFile config(path("ocserv.conf"));
    if (!step(config.open(QIODevice::WriteOnly), "cannot write ocserv.conf"))
        return false;
    // TCP is taken on the loopback address alone, since those connections arrive through the
    // port-share of the TCP OpenVPN server; UDP is taken on the server's own address. So ocserv
    // depends on that OpenVPN server for its TCP side. A max-same-clients of 0 sets no limit on
    // one user's sessions.
    config.write(QStringList {
                     "auth = \"plain[passwd=" + path("ocpasswd") + "]\"",
                     "listen-host = 127.0.0.1",
                     "tcp-port = " + QString::number(openConnectInnerPort),
                     "udp-listen-host = " + server,
                     "udp-port = " + QString::number(openConnectPort()),
                     "run-as-user = nobody",
                     "run-as-group = nogroup",
                     "socket-file = " + path("ocserv.sock"),
                     "pid-file = " + path("ocserv.pid"),
                     "server-cert = " + path("server.crt"),
                     "server-key = " + path("server.key"),
                     "isolate-workers = false",
                     "max-clients = 16",
                     "max-same-clients = 0",
                     "keepalive = 32400",
                     "dpd = 90",
                     "try-mtu-discovery = false",
                     "use-occtl = false",
                     // The VPN's forwarding rules take "lab-" links.
                     "device = lab-oc",
                     "ipv4-network = " + openConnectNetwork(),
                     "dns = " + vpnResolver(),
                     "route = default",
                 }
                     .join('\n')
                     .toUtf8()
        + '\n');
    config.close();
    // The ISP needs a way back to the addresses ocserv gives its clients, or replies would not
    // reach them. The restart serves as the first start too.
    return run("ip", { "route", "add", openConnectNetwork(), "via", server }, m_isp.get())
        && restartOpenConnectServer();
}

bool NetworkLab::restartOpenConnectServer()
{
    // The server is lost, as in a crash, not shut down: a server that ends
    // in order first tells its clients to end their sessions, and they quit
    // without trying to reconnect. So nothing of it may run on after the
    // kill: the main process is frozen first (no new worker, no message to
    // the workers), then its workers and helpers are killed, then itself.
    const qint64 server = m_openConnectServer.processId();
    // On the first start there is no process and the id is 0; kill() with 0 would signal the
    // test's own process group.
    if (server > 0) {
        ::kill(pid_t(server), SIGSTOP);
        // The list is read after the freeze, so no child can be added while it is worked through.
        for (const pid_t process : childrenOf(server))
            ::kill(process, SIGKILL);
        ::kill(pid_t(server), SIGKILL);
    }
    // QProcess takes the killed server for running until it has been waited for. stop() does that,
    // so the old process is gone before a new one needs its ports and socket file.
    m_openConnectServer.stop();
    m_openConnectServer = LabProcess(m_vpn->start("/usr/sbin/ocserv",
        { "--foreground", "--config", m_openConnectFiles->path() + "/ocserv.conf" }));
    return step(m_openConnectServer.waitFor("listening (UDP)"),
        "ocserv does not start: " + m_openConnectServer.whyNotReady());
}

int NetworkLab::dropOpenConnectConnections()
{
    int killed = 0;
    // Only the workers are killed. The main process goes on listening, so clients can connect
    // again at once, unlike after restartOpenConnectServer(). The result counts the signals that
    // were delivered, and is 0 when no client was connected.
    for (const pid_t worker : openConnectWorkers(m_openConnectServer.processId()))
        killed += ::kill(worker, SIGKILL) == 0 ? 1 : 0;
    return killed;
}

QString NetworkLab::openConnectPin() const
{
    return m_openConnectPin;
}

QByteArray NetworkLab::openConnectServerLog()
{
    return m_openConnectServer.output();
}

bool NetworkLab::fillConfigDirectory()
{
    m_config = std::make_unique<ConfigDirectory>();
    // The name is given both server addresses, as the ISP's resolver has them.
    const QString dns = QString(R"({ "resolve": { "%1": ["%2", "%3"] } })")
                            .arg(serverName(), serverAddresses()[0], serverAddresses()[1]);
    // An exception while writing becomes an ordinary failure of the build.
    try {
        writeSite();
        m_config->write("dns.json", dns.toUtf8());
        // The first arg() fills both places marked %1 with the port; the next one fills %2 with
        // the address.
        m_config->write("openconnect.json",
            QString(R"({ "default": { "port": %1 }, "serverSites": { "USA": { "Dallas": {
                "servers": ["%2"], "protocols": ["UDP", "TCP"], "ports": [%1] } } } })")
                .arg(openConnectPort())
                .arg(openConnectServer())
                .toUtf8());
        // The same openVpnConfig() names stand in configs2.csv, which is how the site's row leads
        // to these files.
        for (const QString protocol : { "udp", "tcp" })
            m_config->write(openVpnConfig(protocol), clientConfig(protocol).toUtf8());
        // The client configuration names ca.crt, and config5.json names ta.key.
        for (const QString name : { "ca.crt", "ta.key" }) {
            QFile source(file(name));
            if (!source.open(QIODevice::ReadOnly))
                return step(false, "cannot read " + name);
            m_config->write(name, source.readAll());
        }
    } catch (const std::exception &error) {
        return step(false, QString::fromLocal8Bit(error.what()));
    }
    // The user's own, as a real one is: the launcher reads the site and the
    // files it names with the client's ids.
    return step(TestUser::ensure() && TestUser::ownTree(m_config->path()),
        "the configuration directory cannot be given to the test user");
}

// Writes the site's lists from what the lab offers at the moment: the stunnel port, the
// ShadowSocks configurations and the scramble relays. Both files are written whole each time, so
// it is called again after one of these changes. In the first call none is set, and only plain UDP
// and TCP are offered.
void NetworkLab::writeSite()
{
    // %3 takes further members, which bring their own leading comma, so an empty text leaves valid
    // JSON.
    const QString cipher = R"({ "cipher": "AES-256-GCM", "ciphers": ["AES-256-GCM"],
        "protocol": "%1", "port": %2, "auth": "SHA512", "tlscrypt": "ta.key"%3 })";
    const QString stunnel
        = m_stunnelPort ? QStringLiteral(", \"stunnel-port\": %1").arg(m_stunnelPort) : QString();
    QStringList list { cipher.arg("UDP").arg(udpPort()).arg(", \"default\": true"),
        cipher.arg("TCP").arg(tcpPort()).arg(stunnel) };
    // Scrambled servers are listed only once relays have been started; before that nothing would
    // answer on their ports.
    for (const ScrambledServer &server : scrambledServers()) {
        if (m_scrambleRelays.isEmpty())
            break;
        list << cipher.arg(server.protocol.toUpper())
                    .arg(server.port)
                    .arg(", \"scrambleMethod\": " + pythonString(server.method)
                        + ", \"scrambleMask\": " + pythonString(server.mask));
    }
    const QString shadowSocks = m_shadowSocksConfigs.isEmpty()
        ? QString()
        : QStringLiteral(", \"supportedShadowShocksConfigs\": [ %1 ]").arg(m_shadowSocksConfigs);
    // Both texts go in with one arg() call, so a percent sign and digit inside one of them is not
    // taken for a place to fill.
    m_config->write("config5.json",
        QString(R"({ "default": { "supportedCiphers": [ %1 ]%2 } })")
            .arg(list.join(", "), shadowSocks)
            .toUtf8());
    // The ShadowSocks column only where the site offers it, as the provider's lists have it.
    const bool ss = !m_shadowSocksConfigs.isEmpty();
    // %1 extends the header and %4 the row, and they must do so together: a row has to have as
    // many fields as the header.
    m_config->write("configs2.csv",
        QString("Country;City;UDP;TCP;STEALTH;BITTORRENT;LATITUDE;LONGITUDE%1\n"
                "USA;Dallas;%2;%3;no;no;32.78;-96.8%4\n")
            .arg(ss ? ";SHADOWSOCKS" : "", openVpnConfig("udp"), openVpnConfig("tcp"),
                ss ? ";yes" : "")
            .toUtf8());
}

// The arguments replace the earlier offer: a port of 0 and an empty text take stunnel and
// ShadowSocks off the lists again. The servers behind them are not started here.
bool NetworkLab::offerObfuscation(int stunnelPort, const QString &shadowSocksConfigs)
{
    m_stunnelPort = stunnelPort;
    m_shadowSocksConfigs = shadowSocksConfigs;
    try {
        writeSite();
    } catch (const std::exception &error) {
        return step(false, QString::fromLocal8Bit(error.what()));
    }
    return true;
}

// The one list that the relays, the site's entries and the leak probe's tunnel ports are made
// from, so a server added here reaches all three.
QList<NetworkLab::ScrambledServer> NetworkLab::scrambledServers()
{
    // Masks whose first byte turns every opcode byte into one no plain
    // packet starts with, and that need quoting on the way.
    return { { "udp", 1195, "obfuscate", "K lab \"mask\\" }, { "udp", 1196, "xormask", "Kxor" },
        { "tcp", 1195, "obfuscate", "K tcp mask" } };
}

bool NetworkLab::addScrambledServers()
{
    if (!m_scrambleRelays.isEmpty())
        return true;
    for (const ScrambledServer &server : scrambledServers()) {
        // A relay takes the scrambling off and passes the traffic to the plain OpenVPN server of
        // its protocol over the loopback address. Each relay listens on one address, so every
        // server address gets its own.
        const QString inner = QString::number(server.protocol == "udp" ? udpPort() : tcpPort());
        for (const QString &address : serverAddresses()) {
            m_scrambleRelays << LabProcess(m_vpn->start(QStringLiteral(KELVORAN_SCRAMBLE_RELAY),
                { "server", server.protocol, address, QString::number(server.port), "127.0.0.1",
                    inner, server.method, server.mask }));
            if (!step(m_scrambleRelays.last().waitFor("Scramble relay listening on"),
                    "a scramble relay does not start: " + m_scrambleRelays.last().whyNotReady()))
                return false;
        }
    }
    try {
        // Comes after the relays, as writeSite() lists the scrambled servers only when
        // m_scrambleRelays has entries.
        writeSite();
    } catch (const std::exception &error) {
        return step(false, QString::fromLocal8Bit(error.what()));
    }
    return true;
}

QString NetworkLab::captureInterface() const
{
    return m_isp->localInterface() + "-p";
}

KelvoranServerSite NetworkLab::site()
{
    return findServerSite(loadServerSites(), siteId());
}

ConfigDirectory &NetworkLab::configDirectory()
{
    return *m_config;
}

QString NetworkLab::openVpnSite(const QString &protocol)
{
    return clientConfig(protocol);
}

QString NetworkLab::openVpnConfig(const QString &protocol)
{
    return "usa-dallas-" + protocol + ".ovpn";
}

ApplicationDirectory &NetworkLab::applicationDirectory()
{
    return *m_application;
}

QString NetworkLab::caCertificate() const
{
    return file("ca.crt");
}

QString NetworkLab::caKey() const
{
    return file("ca.key");
}

// Makes a key and a certificate for user(), signed by the lab's CA. Failure is told by the result
// alone; failure() does not change.
bool NetworkLab::issueClientCertificate(const QString &certificate, const QString &key) const
{
    const QString request = certificate + ".csr";
    const bool issued
        = QProcess::execute("openssl",
              { "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                  "-keyout", key, "-out", request, "-subj", "/CN=" + user() })
            == 0
        && QProcess::execute("openssl",
               { "x509", "-req", "-in", request, "-CA", caCertificate(), "-CAkey", caKey(),
                   "-CAcreateserial", "-out", certificate, "-days", "2" })
            == 0;
    // The request is needed only for the signing, so it is removed whether or not that worked.
    QFile::remove(request);
    return issued;
}

int NetworkLab::ispQueries(const QString &name)
{
    // Only the client's own queries count, so lookups from elsewhere in the lab do not.
    return m_ispResolver->queries(name, clientAddress());
}

int NetworkLab::vpnQueries(const QString &name)
{
    // Counts queries from any source, since tunnel clients ask from addresses the servers hand
    // out.
    return m_vpnResolver->queries(name);
}

LeakProbe &NetworkLab::leakProbe()
{
    return *m_leakProbe;
}

QString NetworkLab::snapshot()
{
    return HostSnapshot::take();
}

QString NetworkLab::snapshotDiff(const QString &before, const QString &after)
{
    return HostSnapshot::diff(before, after);
}

// Anything but "udp" means the TCP server. Stopping that one also cuts off ocserv's TCP side,
// which is reached through its port-share.
void NetworkLab::stopServer(const QString &protocol)
{
    (protocol == QLatin1String("udp") ? m_udpServer : m_tcpServer).stop();
}

bool NetworkLab::setUserPushes(const QString &protocol, const QStringList &options)
{
    QFile pushes(file("ccd-" + protocol + '/' + user()));
    // No options means no file; one that was never written counts as success.
    if (options.isEmpty())
        return !pushes.exists() || pushes.remove();
    if (!pushes.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const QString &option : options)
        pushes.write("push \"" + option.toUtf8() + "\"\n");
    return true;
}

QByteArray NetworkLab::serverLog(const QString &protocol)
{
    // Everything printed since the server started, so a test looking for new lines has to remember
    // the earlier length.
    return (protocol == "udp" ? m_udpServer : m_tcpServer).output();
}

PeerNamespace &NetworkLab::isp()
{
    return *m_isp;
}

PeerNamespace &NetworkLab::vpn()
{
    return *m_vpn;
}

QByteArray NetworkLab::tools()
{
    QFile file(QStringLiteral(KELVORAN_LAB_TOOLS));
    // A file that cannot be read gives an empty script. The echo service then never prints
    // "ready", and build() fails at that step.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace kelvoran::test
