#pragma once

#include "events/AbstractVpnCommand.h"

#include <QString>
#include <QStringList>

class OsAbstraction;

// The launcher's command line for one OpenConnect start: the server's URL,
// the two local listeners the program reports to and answers on, and the
// script relay next to it. Of the handlers' options only the remote applies.
class OpenConnectCommand : public AbstractVpnCommand {
public:
    // The application's directory is injectable for tests; empty means the
    // running application's own.
    OpenConnectCommand(OsAbstraction *os, const QString &host, int port, int protocol,
        int commandPort, int statusPort, int reconnectTimeout,
        const QString &applicationDirectory = QString());

    QString program() const override;
    bool isIpv6ProtectionRequired() const override;
    // Starts the launcher with effective ids 0 for the start call alone. An
    // untrusted launcher or relay, or ids that cannot be raised, start
    // nothing: the reason goes to the OS layer's error message.
    void start(QProcess &process) override;
    void setRemote(const QHostAddress &address) override;

    QStringList arguments() const;
    // The server as the program is given it, after the handlers' changes.
    QString host() const { return m_host; }
    QString scriptPath() const;
    // Why the launcher must not run as root: it, the relay or a directory
    // above them can be changed by someone other than root. Empty when it may.
    QString untrustedProgramReason() const;

private:
    OsAbstraction *m_os;
    QString m_host;
    int m_port;
    int m_protocol;
    int m_commandPort;
    int m_statusPort;
    int m_reconnectTimeout;
    QString m_applicationDirectory;
};
