#pragma once

class AbstractVpnCommand;
class ByteCount;
class Hold;
class OpenVpnState;
class QProcess;
class QString;
class Remote;
class UpDownEnvironment;

// What a tunnel driver reports about its tunnel, in the order a run raises
// them. Reference arguments are valid only during the call; a handler copies
// what it needs later and catches its own exceptions.
class OpenVpnLifeCycleHandler {
public:
    virtual ~OpenVpnLifeCycleHandler() = default;

    // Handlers switch on their options before the program starts.
    virtual void onOpenVpnPrepareArguments(AbstractVpnCommand &command) = 0;
    // The start call returned; the program may still fail.
    virtual void onOpenVpnStarted(QProcess &process) = 0;
    virtual void onOpenVpnFailedToStart() = 0;
    // The program ended and the control connection is gone: the last event of a run.
    virtual void onOpenVpnTerminated() = 0;
    virtual void onManagementConnected() = 0;
    // A handler that needs time locks the hold.
    virtual void onHold(Hold &hold) = 0;
    virtual void onState(OpenVpnState &state) = 0;
    virtual void onPasswordRequest(int failedAuthentications) = 0;
    virtual void onByteCount(const ByteCount &byteCount) = 0;
    virtual void onFatal(const QString &message) = 0;
    virtual void onManagementDisconnected() = 0;
    // A handler may lock the remote and rewrite it.
    virtual void onRemote(Remote &remote) = 0;
    virtual void onUp(UpDownEnvironment &environment) = 0;
    virtual void onDown(UpDownEnvironment &environment) = 0;
    virtual void onControlChannelCipher(const QString &tlsVersion, const QString &cipher) = 0;
    virtual void onDtlsCipher(const QString &dtlsVersion, const QString &cipher) = 0;
};
