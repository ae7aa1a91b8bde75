#pragma once

#include "events/AbstractVpnCommand.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <memory>

class BackendSettings;
class MtuPreference;
class OsAbstraction;
class Remote;

// OpenVPN's command line for one start: it always connects back to the
// driver's management server, waits in a hold, asks for the credentials and
// leaves the routes to the client. Kept by ManagementSocket for the run, whose
// program may be started a second time asking for its remote.
class OpenVpnCommand : public AbstractVpnCommand {
public:
    OpenVpnCommand(OsAbstraction *os, const QFileInfo &configFile, int managementPort);

    // What the settings decide: proxy, minimum TLS version, MTU and the
    // program in the application's directory.
    void prepare(BackendSettings &settings, const QString &applicationDirectory);

    QString program() const override { return m_program; }
    void enableUpDownNotification() override { m_upDown = true; }
    bool isIpv6ProtectionRequired() const override;
    // Raises the effective ids to 0 for the start call alone, so that the
    // program runs as root while this process goes on as the user.
    void start(QProcess &process) override;
    void enableRemoteQuery() override { m_remoteQuery = true; }
    void answerRemoteAfterHold() override { m_remoteAfterHold = true; }
    // The handlers answer the remote, and may do so before the start.
    bool mayGiveRemoteAtStart() const;
    // The first server of the configuration as OpenVPN's query reports it
    // (host, port, "udp" or "tcp-client"); null when it names none.
    std::unique_ptr<Remote> configuredRemote() const;
    // The program connects to this remote and asks for none; without it, it
    // asks for each remote of its configuration.
    void giveRemote(const Remote &remote);
    void askForRemote() { m_givenRemote.clear(); }
    void setCipherOptions(const BackendOpenVpnConfigCipher &cipher) override;
    void setRemote(const QHostAddress &address) override;
    void enablePersistTun() override { m_persistTun = true; }
    void disablePersistTun() override { m_persistTun = false; }
    void clearExtraArguments() override { m_proxyOptions.clear(); }
    void setHttpProxy(const QString &host, const QString &port) override;
    void setSocksProxy(const QString &host, const QString &port) override;
    // The launcher is told, and drops the scramble options.
    void setScrambleRelayed() override { m_scrambleRelayed = true; }

    QStringList arguments() const;
    // Why start() must not run the program as root: it, or a directory above
    // it, could be changed by someone other than root. Empty when it may.
    QString untrustedProgramReason() const;

private:
    // Only a development build may start the simulator instead.
    static bool simulatorRequested();

    OsAbstraction *m_os;
    QFileInfo m_configFile;
    int m_managementPort;
    QStringList m_proxyOptions;
    QStringList m_cipherOptions;
    bool m_remoteQuery = false;
    bool m_remoteAfterHold = false;
    QStringList m_givenRemote;
    bool m_upDown = false;
    bool m_persistTun = false;
    QStringList m_remoteOptions;
    QStringList m_tlsOptions;
    QString m_program;
    const MtuPreference *m_mtuPreference = nullptr;
    bool m_preventIpv6Leak = false;
    bool m_simulator = false;
    bool m_scrambleRelayed = false;
};
