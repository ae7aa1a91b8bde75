#pragma once

#include "NetworkLab.h"
#include "ObfuscationPeers.h"
#include "ProviderLab.h"

#include <QProcess>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <sys/types.h>

namespace kelvoran::test {

// The lab the real client runs in, for a person trying it (kelvoran-demo-lab,
// behind ./scripts/run) and for the smoke tests: a NetworkLab with its
// OpenVPN, ocserv and wireguard-go servers, its scrambled servers and the
// ObfuscationPeers (every kind of tunnel a newcomer can choose), the
// provider's fakes with the demo account and a second WireGuard site on the
// same servers ("USA"/"Austin"), and the client installed root-owned beside
// the launchers.
//
// The client's settings are this process's own (its XDG directories): they
// point at the lab's configuration directory and every service host at the
// fakes. The client runs as root the way sudo starts it and drops to the
// given user, so the XDG directories and the configuration directory are
// given to that user before it starts. Its private directory in /run/user,
// where its single-instance socket lies, is the lab's own (a tmpfs of the
// lab's mount namespace), so that no other client of the same user is seen;
// the user's session bus is carried into it and an X authority file there
// is copied. Make it inside the namespace sandbox; everything it starts
// ends with it.
class DemoLab {
public:
    DemoLab(uid_t uid, gid_t gid);
    ~DemoLab();
    DemoLab(const DemoLab &) = delete;
    DemoLab &operator=(const DemoLab &) = delete;

    bool isUp() const;
    QString failure() const;

    // The demo account: the account API, the key service, the setup API,
    // the OpenVPN servers and ocserv all take it.
    static QString user() { return QStringLiteral("demo"); }
    static QString password() { return QStringLiteral("demo-pass"); }

    NetworkLab &network();
    ObfuscationPeers &obfuscation();
    ProviderLab &provider();

    // Copies the program, and every file it looks up beside itself from its
    // directory (an install's or the build's), beside the launchers (as
    // root), where it finds them and they accept it. False when it cannot.
    bool install(const QString &client);
    // Where install() put the program.
    QString client() const { return m_client; }
    // What of the session the client starts in is not the lab's own.
    struct Session {
        // Its display (":N"); this process's when empty.
        QString display;
        // The terminal it is started on, as a shell's command is: its
        // standard input and its session's controlling terminal.
        QString terminal;
        // The resource limits it is started with, as prlimit's options
        // ("--fsize=5000"), as sudo hands it the user's own.
        QStringList limits;
        // The signals it starts with blocked, as the program that starts it
        // may leave them (an exec keeps the mask).
        QList<int> blockedSignals;
    };
    // Starts the installed client as sudo does, in a session of its own (a
    // Ctrl-C meant for the lab does not reach it) with this process's
    // display and XDG directories. Null when it does not start.
    QSharedPointer<QProcess> startClient(const QStringList &arguments = {},
        QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels,
        const Session &session = {});
    // Sends the client a termination signal, on which it puts the network
    // back, and waits for it; kills it when it does not end in time.
    void stopClient(int milliseconds = 60000);

    // What a person does in the demo, for the terminal.
    static QString instructions();

private:
    bool giveToUser(const QString &path) const;
    bool prepareSettings();
    bool makeRuntimeDirectory();

    uid_t m_uid;
    gid_t m_gid;
    QString m_failure;
    bool m_runtimeMounted = false;
    QString m_xAuthority;
    std::unique_ptr<NetworkLab> m_network;
    std::unique_ptr<ObfuscationPeers> m_obfuscation;
    std::unique_ptr<ProviderLab> m_provider;
    QString m_client;
    QSharedPointer<QProcess> m_process;
};

} // namespace kelvoran::test
