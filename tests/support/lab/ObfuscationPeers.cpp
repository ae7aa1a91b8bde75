#include "ObfuscationPeers.h"
#include "TestTime.h"

#include "ConfigDirectory.h"
#include "NetworkLab.h"

#include "serverlist/ProviderStreamKey.h"

#include <QFile>
#include <QProcess>

namespace kelvoran::test {

namespace {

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
    else
        offerOnSite(lab);
}

ObfuscationPeers::~ObfuscationPeers()
{
    m_shadowSocks.stop();
    m_stunnel.stop();
}

bool ObfuscationPeers::makeCertificate(const NetworkLab &lab)
{
    const QString request = m_files.filePath("server.csr");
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
    config.write(QStringLiteral("foreground = yes\npid =\nsyslog = no\n[openvpn]\n"
                                "accept = %1\nconnect = 127.0.0.1:%2\ncert = %3\nkey = %4\n")
                     .arg(stunnelPort())
                     .arg(NetworkLab::tcpPort())
                     .arg(certificate(), key())
                     .toUtf8());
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

void ObfuscationPeers::offerOnSite(NetworkLab &lab)
{
    const QString cipher = R"({ "cipher": "AES-256-GCM", "ciphers": ["AES-256-GCM"],
            "protocol": "%1", "port": %2, "auth": "SHA512", "tlscrypt": "ta.key"%3 })";
    const QString shadowSocks
        = QStringLiteral(R"({ "method": "aes-256-gcm", "serverPort": %1, "timeout": 300,
                "pass": "%2" })")
              .arg(shadowSocksPort())
              .arg(QString::fromLatin1(encipher(shadowSocksSecret().toUtf8()).toBase64()));
    lab.configDirectory().write("config5.json",
        QString(R"({ "default": { "supportedCiphers": [ %1, %2 ],
                "supportedShadowShocksConfigs": [ %3 ] } })")
            .arg(cipher.arg("UDP").arg(NetworkLab::udpPort()).arg(", \"default\": true"),
                cipher.arg("TCP")
                    .arg(NetworkLab::tcpPort())
                    .arg(QStringLiteral(", \"stunnel-port\": %1").arg(stunnelPort())),
                shadowSocks)
            .toUtf8());
    lab.configDirectory().write("configs2.csv",
        QString("Country;City;UDP;TCP;STEALTH;BITTORRENT;LATITUDE;LONGITUDE;SHADOWSOCKS\n"
                "USA;Dallas;%1;%2;no;no;32.78;-96.8;yes\n")
            .arg(NetworkLab::openVpnConfig("udp"), NetworkLab::openVpnConfig("tcp"))
            .toUtf8());
}

} // namespace kelvoran::test
