#pragma once

#include "base/InstalledFiles.h"
#include "openvpn/ObfuscationTunnelHandler.h"

// Carries OpenVPN inside a WebSocket over TLS: the WebSocket-tunnel client
// listens on 127.0.0.1 at the local port and forwards to OpenVPN's port on
// the server's side.
class WsTunnelHandler : public ObfuscationTunnelHandler {
    Q_OBJECT

public:
    // The client program's file name in the application directory.
    static constexpr const char *programName = InstalledFiles::wsTunnel;

    // applicationDirectory: where the program lies; empty for the one the
    // OS layer names.
    WsTunnelHandler(OsAbstraction &os, QSharedPointer<VpnInterface> interface,
        QSharedPointer<ConnectionParameters> parameters, IpPoolList &pools, VpnFrontend &frontend,
        VpnStateTracker &tracker, const QString &applicationDirectory = QString());
    ~WsTunnelHandler() override;

    void onRemote(Remote &remote) override;
    void onOpenVpnTerminated() override;

    // The four arguments after the program.
    static QStringList arguments(
        int protocol, int localPort, int openVpnPort, const QHostAddress &server, int wsTunnelPort);
    // The text the client prints when its listener for the protocol is ready.
    static QString readinessText(int protocol);

protected:
    void processLine(const QByteArray &line) override;

private:
    void startWsTunnel();

    bool m_useOsProgramPath;
    QByteArray m_readiness;
};
