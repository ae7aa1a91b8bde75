#pragma once

#include "openvpn/ObfuscationTunnelHandler.h"

#include "serverlist/StealthProxy.h"

#include <QRegExp>
#include <QTemporaryFile>
#include <memory>
#include <optional>

class UnboundDnsLookup;

// Sends OpenVPN through ss-local's SOCKS proxy on 127.0.0.1 at the local
// port. Server mode: the ShadowSocks server runs on the VPN server. Stealth
// mode: the server is a stealth proxy of the provider's list, chosen by the
// settings.
class ShadowSocksHandler : public ObfuscationTunnelHandler {
    Q_OBJECT

public:
    // applicationDirectory: where ss-local lies; empty for the application's
    // own directory.
    ShadowSocksHandler(OsAbstraction &os, QSharedPointer<VpnInterface> interface,
        QSharedPointer<ConnectionParameters> parameters, VpnFrontend &frontend, IpPoolList &pools,
        VpnStateTracker &tracker, bool stealth, const QString &applicationDirectory = QString());
    ~ShadowSocksHandler() override;

    void onOpenVpnPrepareArguments(AbstractVpnCommand &command) override;
    void onOpenVpnFailedToStart() override;
    void onHold(Hold &hold) override;
    void onOpenVpnTerminated() override;

    // Whether the first hold will look up the stealth proxy's name.
    bool looksUpItsProxy() const;

    // The ss-local configuration, members in key order.
    static QByteArray configuration(int localPort, const QString &method, const QString &password,
        const QHostAddress &server, int serverPort, int timeout);
    // The proxy whose id the settings name, else the first; none for an empty list.
    static std::optional<StealthProxy> selectStealthProxy(
        const QList<StealthProxy> &proxies, const QString &id);

public slots:
    void hostnameLookedUp();

protected:
    void processLine(const QByteArray &line) override;
    void onProgramFinished() override;

private:
    // The stealth proxy the settings choose now.
    static std::optional<StealthProxy> chosenStealthProxy();
    void startWithServerConfig();
    void startWithStealthProxy();
    void startShadowSocks();
    // The file with the password leaves the disk.
    void discardConfiguration();

    QString m_password;
    QString m_method;
    int m_timeout = 300;
    quint16 m_serverPort = 0;
    QRegExp m_readiness;
    std::unique_ptr<QTemporaryFile> m_configuration;
    bool m_stealth;
    std::unique_ptr<UnboundDnsLookup> m_lookup;
    // The routes to the name servers stand while the proxy's name is looked up.
    bool m_dnsRoutesProtected = false;
};

// The handlers the start-up appends, held with deleteLater.
QSharedPointer<OpenVpnLifeCycleHandler> makeShadowSocksHandler(OsAbstraction &os,
    QSharedPointer<VpnInterface> interface, QSharedPointer<ConnectionParameters> parameters,
    VpnFrontend &frontend, IpPoolList &pools, VpnStateTracker &tracker);
QSharedPointer<OpenVpnLifeCycleHandler> makeStealthProxyShadowSocksHandler(OsAbstraction &os,
    QSharedPointer<VpnInterface> interface, QSharedPointer<ConnectionParameters> parameters,
    VpnFrontend &frontend, IpPoolList &pools, VpnStateTracker &tracker);
