#pragma once

#include <QString>

// One state report of a tunnel. Drivers make it with the maker named after
// the reported state (exact, case-sensitive name) and other() for any other.
class OpenVpnState {
public:
    enum Type : int {
        CONNECTING = 0,
        TCP_CONNECT = 1,
        RESOLVE = 2,
        WAIT = 3,
        AUTH = 4,
        GET_CONFIG = 5,
        ASSIGN_IP = 6,
        ADD_ROUTES = 7,
        CONNECTED = 8,
        RECONNECTING = 9,
        EXITING = 10,
        OTHER = 11
    };

    OpenVpnState(const QString &name, int type, const QString &cause, const QString &localIp,
        const QString &remoteIp);

    static OpenVpnState connecting();
    static OpenVpnState tcpConnect();
    static OpenVpnState resolve();
    static OpenVpnState wait();
    static OpenVpnState auth();
    static OpenVpnState getConfig();
    // The assigned address travels as the cause, so that trackers receive it
    // as the cause of the report; the local IP stays empty.
    static OpenVpnState assignIp(const QString &address);
    static OpenVpnState addRoutes();
    static OpenVpnState connected(
        const QString &cause, const QString &localIp, const QString &remoteIp);
    static OpenVpnState reconnecting(const QString &cause);
    static OpenVpnState exiting();
    static OpenVpnState other(
        const QString &name, const QString &cause, const QString &localIp, const QString &remoteIp);
    // The value for a state line: the maker of that name, given what it takes
    // (ASSIGN_IP the local IP), else other().
    static OpenVpnState reported(
        const QString &name, const QString &cause, const QString &localIp, const QString &remoteIp);

    QString name() const { return m_name; }
    int type() const { return m_type; }
    QString cause() const { return m_cause; }
    QString localIp() const { return m_localIp; }
    QString remoteIp() const { return m_remoteIp; }

private:
    QString m_name;
    int m_type;
    QString m_cause;
    QString m_localIp;
    QString m_remoteIp;
};
