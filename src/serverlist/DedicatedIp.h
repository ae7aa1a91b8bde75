#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class KelvoranServerSite;

// One dedicated or port-forward address of the account, as the account service
// lists it. Only parseDedicatedIp and mergeDedicatedIps make one from a reply,
// so the address, the server and both ports of such a value are well formed.
class DedicatedIp {
public:
    DedicatedIp(const QString &ip, int port, const QString &protocol, const QString &server,
        const QString &type, bool openVpn, bool openConnect, bool wireGuard, int wireGuardPort,
        const QByteArray &wireGuardPrivateKey);

    QString ip() const { return m_ip; }
    int port() const { return m_port; }
    QString protocol() const { return m_protocol; }
    QString server() const { return m_server; }
    QString type() const { return m_type; }
    bool openVpn() const { return m_openVpn; }
    bool openConnect() const { return m_openConnect; }
    bool wireGuard() const { return m_wireGuard; }
    int wireGuardPort() const { return m_wireGuardPort; }
    QByteArray wireGuardPrivateKey() const { return m_wireGuardPrivateKey; }

    bool isDedicated() const;
    bool isPortForward() const;

private:
    QString m_ip;
    int m_port;
    QString m_protocol;
    QString m_server;
    QString m_type;
    bool m_openVpn;
    bool m_openConnect;
    bool m_wireGuard;
    int m_wireGuardPort;
    QByteArray m_wireGuardPrivateKey;
};

// One element of the reply's list. Throws KelvoranApiException for an entry
// that cannot become a site: no usable address or server, or a port outside
// 0 to 65535. The address ends up in settings keys and the server in a root
// command line, so only an IP address, and an IP address or a plain host
// name, pass.
DedicatedIp parseDedicatedIp(const QJsonObject &entry);

// One entry for an address the reply lists twice. Throws KelvoranApiException
// when the two differ in address or server.
DedicatedIp mergeDedicatedIps(const DedicatedIp &a, const DedicatedIp &b);

// The provider-managed site of an entry, under the given country code and
// comment. Its configuration directory is left empty: the settings give the
// site the configured one when they read it back.
KelvoranServerSite dedicatedIpToServerSite(
    const DedicatedIp &ip, const QString &countryCode, const QString &comment);
// The same under the pseudo-country of the entry's kind ("__A" dedicated,
// "__B" port forward, "???" anything else), with the server as comment.
KelvoranServerSite dedicatedIpToServerSiteWithLabel(const DedicatedIp &ip);
