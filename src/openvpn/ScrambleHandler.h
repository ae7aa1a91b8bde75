#pragma once

#include "base/InstalledFiles.h"
#include "openvpn/ObfuscationTunnelHandler.h"

// Carries OpenVPN to a server that scrambles its link packets: the stock
// OpenVPN talks to the scramble relay on 127.0.0.1 at the local port, and the
// relay applies the option's method and mask to every packet on the way to
// the server and back. OpenVPN is then told that the relay carries the
// option, so that its launcher drops it instead of refusing the start.
class ScrambleHandler : public ObfuscationTunnelHandler {
    Q_OBJECT

public:
    // The relay program's file name in the application directory.
    static constexpr const char *programName = InstalledFiles::scrambleRelay;

    // applicationDirectory: where the relay lies; empty for the program's own.
    ScrambleHandler(OsAbstraction &os, QSharedPointer<VpnInterface> interface,
        QSharedPointer<ConnectionParameters> parameters, IpPoolList &pools, VpnFrontend &frontend,
        VpnStateTracker &tracker, const QString &applicationDirectory = QString());
    ~ScrambleHandler() override;

    void onOpenVpnPrepareArguments(AbstractVpnCommand &command) override;
    void onRemote(Remote &remote) override;
    void onOpenVpnTerminated() override;

    // The relay's arguments after the program; the mask goes only with the
    // methods that use one.
    static QStringList arguments(int protocol, int localPort, const QHostAddress &server,
        int serverPort, const QString &method, const QString &mask);

protected:
    void processLine(const QByteArray &line) override;
    void onProgramFinished() override;

private:
    void startRelay();

    QByteArray m_readiness;
    // The relay's last words, which name why it ended.
    QString m_lastLine;
};
