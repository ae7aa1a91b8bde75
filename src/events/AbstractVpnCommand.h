#pragma once

#include <QString>

class BackendOpenVpnConfigCipher;
class QHostAddress;
class QProcess;

// The command line of a tunnel program while it is being built; handlers
// switch their options on through it in onOpenVpnPrepareArguments. Each
// tunnel type derives its own command; an operation a command has no use
// for does nothing.
class AbstractVpnCommand {
public:
    virtual ~AbstractVpnCommand() = default;

    // The program that start() runs.
    virtual QString program() const { return QString(); }
    virtual void enableUpDownNotification() { }
    virtual bool isIpv6ProtectionRequired() const = 0;
    // Starts the program in the process; a failure shows as the process's error.
    virtual void start(QProcess &process) = 0;
    virtual void enableRemoteQuery() { }
    // The remote must be answered after the first hold (a handler's work
    // there must come before the server is known), so not before the start.
    virtual void answerRemoteAfterHold() { }
    virtual void setCipherOptions(const BackendOpenVpnConfigCipher &) { }
    virtual void setRemote(const QHostAddress &) { }
    virtual void enablePersistTun() { }
    virtual void disablePersistTun() { }
    virtual void clearExtraArguments() { }
    virtual void setHttpProxy(const QString &, const QString &) { }
    virtual void setSocksProxy(const QString &, const QString &) { }
    // A relay beside the program carries the cipher options' scramble
    // method, so the program itself must not apply it.
    virtual void setScrambleRelayed() { }

    // A handler that finds the tunnel must not start, once it has told the
    // user why: the driver then ends the start as failed and starts nothing.
    void refuseStart() { m_startRefused = true; }
    bool isStartRefused() const { return m_startRefused; }

private:
    bool m_startRefused = false;
};
