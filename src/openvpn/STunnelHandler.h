#pragma once

#include "openvpn/ObfuscationTunnelHandler.h"
#include "settings/BackendSettings.h"

// Carries OpenVPN inside a TLS tunnel: an stunnel client listens on
// 127.0.0.1 at the local port and connects to the server's stunnel port.
class STunnelHandler : public ObfuscationTunnelHandler {
    Q_OBJECT

public:
    // applicationDirectory: where the stunnel programs lie; empty for the
    // application's own directory. dataDirectory: where "configs" is made;
    // empty for the writable data location.
    STunnelHandler(OsAbstraction &os, QSharedPointer<VpnInterface> interface,
        QSharedPointer<ConnectionParameters> parameters, IpPoolList &pools, VpnFrontend &frontend,
        VpnStateTracker &tracker, BackendSettings::STunnelVersion version,
        const QString &applicationDirectory = QString(), const QString &dataDirectory = QString());
    ~STunnelHandler() override;

    void onRemote(Remote &remote) override;
    void onOpenVpnTerminated() override;

    // The full name of STunnel.conf.
    QString configurationFile() const;
    // The seven lines stunnel is started with.
    static QByteArray configuration(int localPort, const QHostAddress &server, int stunnelPort);

protected:
    void processLine(const QByteArray &line) override;

private:
    void startSTunnel();
    QString program() const;

    BackendSettings::STunnelVersion m_version;
    QString m_configsDirectory;
};
