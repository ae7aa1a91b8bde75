#pragma once

#include "NetworkLab.h"
#include "RecordingPeers.h"
#include "ScopedRoot.h"
#include "TestUser.h"

#include "model/SecureTunnelMode.h"
#include "os/NullSigTermHandlerHolder.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QString>
#include <functional>
#include <memory>

class BackendSettings;
class ConnectionPreferences;
class QEventLoop;
class QNetworkAccessManager;
class VpnBackend;
class VpnFrontend;

namespace kelvoran::test {

// The backend engine as the program runs it, inside a NetworkLab: the real OS
// layer in the client namespace, with the test user's ids (root only as the
// saved id), a recording frontend behind the in-process transport that
// carries every message through its byte form, its web clients (quiet ones
// unless asked otherwise), and the lab's configuration directory (the settings point at it while
// the NetworkLab lives, in this process or in the test that started this one).
//
// The engine finds its launchers in its own program's directory, as
// installed: the first EngineLab of a process mounts the lab's application
// directory over that directory for the rest of the process (its private
// mount namespace only); installProgram() puts a further program there.
//
// Typical use, after KELVORAN_REQUIRE_SANDBOX() and a NetworkLab:
//   const QString before = NetworkLab::snapshot();
//   auto engine = std::make_unique<EngineLab>();
//   engine->start(EngineLab::openVpnPreferences("udp"));
//   QVERIFY(engine->waitFor("state:CONNECTED") >= 0);
//   QVERIFY(engine->stop());
//   engine.reset();
//   QCOMPARE(NetworkLab::snapshotDiff(before, NetworkLab::snapshot()), QString());
class EngineLab {
public:
    using Adjust = std::function<void(BackendSettings &settings)>;

    // Quiet: clients that ask nothing. Provider: the program's own clients,
    // as its run mode builds them, aimed at a ProviderLab that lives longer
    // than the engine: every service host setting names NetworkLab::webHost(),
    // the trust files are those the ProviderLab wrote into the configuration
    // directory, and the account client's handler is in the run mode's list.
    enum class WebClients { Quiet, Provider };

    // Writes the protective settings every row starts from (black-hole routes
    // for IPv4 and IPv6, both firewall guards, the pushed name servers after
    // connecting, nothing on start or before connecting, no look-up before
    // connecting, no scripts, no auto-connect), then adjust's changes, and
    // builds the engine with webClients. The home directory and the
    // configuration directory are given to the test user first. The OS layer
    // holds sigTermHandler: a SigTermHandlerHolderImpl makes a termination
    // signal restart the process in the clean-up run mode
    // (setTerminationRestartTarget first).
    explicit EngineLab(const Adjust &adjust = Adjust(), WebClients webClients = WebClients::Quiet,
        std::unique_ptr<SigTermHandlerHolder> sigTermHandler
        = std::make_unique<NullSigTermHandlerHolder>());
    // Destroys the engine (pops its DNS layers to "start", saves the
    // statistics), releases what it left to deleteLater and gives root back.
    ~EngineLab();
    EngineLab(const EngineLab &) = delete;
    EngineLab &operator=(const EngineLab &) = delete;

    bool isReady() const;
    QString failure() const;

    // The lab's site over OpenVPN "udp" or "tcp", with its cipher and the
    // port of the stock server, or another port of the lab's bundle (those
    // of NetworkLab::scrambledServers() after addScrambledServers()), wrapped
    // in the tunnel of mode (on the ports of ObfuscationPeers).
    static QSharedPointer<ConnectionPreferences> openVpnPreferences(
        const QString &protocol = QStringLiteral("udp"), int port = 0,
        SecureTunnelMode mode = SecureTunnelNone);

    // Sends a start request; it returns when the engine has answered it (the
    // start-up runs inside the request). The frontend's events go on coming.
    void start(const QSharedPointer<ConnectionPreferences> &preferences,
        const QString &user = NetworkLab::user(), const QString &password = NetworkLab::password(),
        bool savePassword = false);
    // Sends a stop request and waits for the disconnected state after it.
    bool stop(int milliseconds = 30000);
    // The programs the process started from the last start request until the
    // first CONNECTED after it; -1 before that CONNECTED.
    int programsUntilConnected() const;
    // The most a connection of each kind may start until CONNECTED with
    // both guards on: each family's restore tool, which takes every guard
    // batch of the connection, the routing tool's check, the tunnel program
    // and, for WireGuard, the userspace daemon and the wg runs that set it
    // up and read its handshake (polled: one or two reads seen). Routes,
    // links, addresses and keys start no program.
    static const int openVpnProgramCeiling = 4;
    static const int wireGuardProgramCeiling = 10;
    static const int openConnectProgramCeiling = 4;

    // The index in calls() of the first event at or after from that matches,
    // -1 when none came within the time. An event is named as
    // RecordingFrontend records it ("disconnected", "result:RESULT_TYPE_RUNNING",
    // "progress:INIT_CONNECTION") or as "state:<STATE>" for a connection state
    // (state:CONNECTED, state:RECONNECTING), or "publicip:ended" for the end of
    // a public-IP detection (DETECTED or FAILED).
    int waitFor(const QString &event, int from = 0, int milliseconds = 60000);
    static bool matches(const RecordedCall &call, const QString &event);

    // The commands' way in, through the transport.
    VpnBackend &backend();
    // The one network access manager of the engine's web clients and of its
    // WireGuard setup, as the run mode shares it.
    QNetworkAccessManager &networkAccessManager();
    // A further frontend behind the transport, such as the GUI's main window;
    // it must outlive the engine.
    void addFrontend(const QSharedPointer<VpnFrontend> &frontend);
    // Every event the frontend got, decoded from the bytes.
    const QList<RecordedCall> &calls() const;
    // Every byte the engine sent to its frontends.
    QByteArray frontendBytes() const;
    // Runs after each recorded event, e.g. to act at a chosen step.
    std::function<void(const RecordedCall &call)> onEvent;

    // The client namespace's state (NetworkLab::snapshot), taken as root.
    static QString snapshot();

    // The directory the engine takes its launchers from (mounted on first use).
    static QString applicationDirectory();
    // Copies a built program there (as root, mode 0755) and returns its new
    // path, for a child that must run the engine as installed. Build it
    // outside the test's own directory, which the mount hides.
    static QString installProgram(const QString &builtPath);

private:
    struct Parts;
    std::unique_ptr<ScopedUserIds> m_user;
    std::unique_ptr<Parts> m_parts;
    // The loop of a waitFor under way, woken by each recorded event.
    QEventLoop *m_waiting = nullptr;
    QString m_failure;
    int m_programsAtStart = 0;
    int m_programsUntilConnected = -1;
};

} // namespace kelvoran::test
