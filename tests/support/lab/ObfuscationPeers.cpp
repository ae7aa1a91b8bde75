/*
 * Runs a stunnel, a ShadowSocks and a WebSocket-tunnel server in the lab's "vpn" namespace and
 * lists them in the site's configuration, so that tests can reach the stock OpenVPN servers
 * through them. The constructor does all the work in one chain: certificate, the three servers,
 * then the site's files. stunnel and the WebSocket server share the one certificate and key. Each
 * start waits for a line of the server's output that shows it is ready.
 */
#include "ObfuscationPeers.h"
#include "TestTime.h"

#include "ConfigDirectory.h"
#include "NetworkLab.h"

#include "serverlist/ProviderStreamKey.h"

#include <QFile>
#include <QProcess>

namespace kelvoran::test {

namespace {

// A program that cannot start, overruns the scaled 20 seconds, crashes or exits with a code other
// than 0 counts as failed.
bool succeeds(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(kelvoran::test::scaled(20000))
        && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The provider enciphers with a stream cipher, its own inverse.
QByteArray encipher(const QByteArray &plain)
{
    return ProviderStreamKey::ofBuild().decipher(plain);
}

} // namespace

// The first failing step ends the chain and leaves its reason in m_failure; later steps don't run.
// The offer comes last, so the site names these servers only once they have all reported ready.
ObfuscationPeers::ObfuscationPeers(NetworkLab &lab)
{
    if (!m_files.isValid())
        m_failure = QStringLiteral("no directory for the peers' files");
    else if (!makeCertificate(lab))
        m_failure = QStringLiteral("the peers' certificate");
    else if (!startStunnel(lab))
        m_failure = "stunnel does not start: " + m_stunnel.whyNotReady();
    else if (!startShadowSocks(lab))
        m_failure = "ss-server does not start: " + m_shadowSocks.whyNotReady();
    else if (!startWsTunnel(lab))
        m_failure = "the WebSocket-tunnel server does not start: " + m_wsTunnel.whyNotReady();
    else if (!offerOnSite(lab))
        m_failure = QStringLiteral("the site's files cannot be written");
}

ObfuscationPeers::~ObfuscationPeers()
{
    // The servers end here, before the members are destroyed, m_files with them.
    m_wsTunnel.stop();
    m_shadowSocks.stop();
    m_stunnel.stop();
}

bool ObfuscationPeers::makeCertificate(const NetworkLab &lab)
{
    const QString request = m_files.filePath("server.csr");
    // The second command signs the request that the first wrote, hence the order. -nodes leaves
    // the key unencrypted, so the servers can load it without a passphrase.
    return succeeds("openssl",
               { "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key(), "-out", request, "-subj",
                   "/CN=obfuscation.lab.example" })
        && succeeds("openssl",
            { "x509", "-req", "-in", request, "-CA", lab.caCertificate(), "-CAkey", lab.caKey(),
                "-CAcreateserial", "-out", certificate(), "-days", "2" });
}

bool ObfuscationPeers::startStunnel(NetworkLab &lab)
{
    QFile config(m_files.filePath("stunnel-server.conf"));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    // The two paths go into a single arg() call, which replaces both in one pass, so a "%4" within
    // a path would stay as it is.
    config.write(QStringLiteral("foreground = yes\npid =\nsyslog = no\n[openvpn]\n"
                                "accept = %1\nconnect = 127.0.0.1:%2\ncert = %3\nkey = %4\n")
                     .arg(stunnelPort())
                     .arg(NetworkLab::tcpPort())
                     .arg(certificate(), key())
                     .toUtf8());
    // Closing flushes the buffered text, which stunnel reads as it starts.
    config.close();
    m_stunnel = LabProcess(lab.vpn().start("/usr/bin/stunnel4", { config.fileName() }));
    return m_stunnel.waitFor("Configuration successful");
}

bool ObfuscationPeers::startShadowSocks(NetworkLab &lab)
{
    m_shadowSocks = LabProcess(lab.vpn().start("/usr/bin/ss-server",
        { "-v", "-s", "0.0.0.0", "-p", QString::number(shadowSocksPort()), "-k",
            shadowSocksSecret(), "-m", "aes-256-gcm" }));
    return m_shadowSocks.waitFor("listening at");
}

bool ObfuscationPeers::startWsTunnel(NetworkLab &lab)
{
    m_wsTunnel = LabProcess(lab.vpn().start(QStringLiteral(KELVORAN_WSTUNNEL_PROGRAM),
        { "server", QStringLiteral("wss://0.0.0.0:%1").arg(wsTunnelPort()), "--tls-certificate",
            certificate(), "--tls-private-key", key() }));
    return m_wsTunnel.waitFor("Starting wss server");
}

bool ObfuscationPeers::offerOnSite(NetworkLab &lab)
{
    // The site carries the secret enciphered and then in base64, as raw cipher bytes could not
    // stand in a JSON string; ss-server got the plain secret.
    const QString shadowSocks
        = QStringLiteral(R"({ "method": "aes-256-gcm", "serverPort": %1, "timeout": 300,
                "pass": "%2" })")
              .arg(shadowSocksPort())
              .arg(QString::fromLatin1(encipher(shadowSocksSecret().toUtf8()).toBase64()));
    // Through the WebSocket tunnel to either stock server.
    const QString wsTunnel
        = QStringLiteral(R"({ "ports": [%1], "remote-openvpn-ports": [%2, %3] })")
              .arg(wsTunnelPort())
              .arg(NetworkLab::udpPort())
              .arg(NetworkLab::tcpPort());
    try {
        lab.configDirectory().write("wstunnel.json",
            QString(R"({ "default": %1, "serverSites": { "USA": { "Dallas": %1 } } })")
                .arg(wsTunnel)
                .toUtf8());
    } catch (const std::exception &) {
        return false;
    }
    return lab.offerObfuscation(stunnelPort(), shadowSocks);
}

} // namespace kelvoran::test
