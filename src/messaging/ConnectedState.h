#pragma once

#include "messaging/VpnConnectionState.h"
#include "messaging/VpnFrontendMessage.h"

#include <QDateTime>
#include <QHostAddress>
#include <QString>

// The state of the tunnel that is up or being driven: what the VPN program
// last reported, the TLS and DTLS details, the connection times and the public
// address seen from outside. Each report of the program derives a new value
// from the previous one, keeping its id, and says which part changed.
class ConnectedState : public VpnFrontendMessage, public VpnConnectionState {
public:
    enum PublicIpDetectionState : int {
        NOT_APPLICABLE = 0,
        DETECTING = 1,
        DETECTED = 2,
        FAILED = 3
    };
    enum LastChange : int { NO_CHANGE = 0, STATE_UPDATE = 1, TLS_CIPHER = 2, DTLS_CIPHER = 3 };

    // A new id; nothing known yet ("n/a" for the state and both addresses).
    ConnectedState(
        const QSharedPointer<ConnectionParameters> &parameters, bool networkGloballyProtected);
    // A state report of the VPN program.
    ConnectedState(const ConnectedState &previous, const QString &state, const QString &cause,
        const QString &localIp, const QString &remoteIp, const QString &dnsName);
    // The control channel's TLS details.
    ConnectedState(const ConnectedState &previous, bool isPfs, const QString &tlsVersion,
        const QString &cipherInfo);
    // The DTLS details of the data channel.
    ConnectedState(
        const ConnectedState &previous, const QString &dtlsVersion, const QString &dtlsCipherInfo);

    // Back to nothing known at the start of an attempt; the DTLS texts, the
    // connection count, the start time, the connection time and the id stay.
    void reset();
    void setConnectionTimes(int connectionCount, const QDateTime &startedAt, qint64 connectionTime,
        const QDateTime &connectedAt);
    void setDetectedPublicIp(
        PublicIpDetectionState state, const QHostAddress &address, int detectionCycle);
    void clearDetectedPublicIp();

    bool isNetworkGloballyProtected() const override { return m_networkGloballyProtected; }
    bool isVpnActive() const override { return true; }
    bool rememberCredentials() const override { return false; }

    QString state() const { return m_state; }
    QString cause() const { return m_cause; }
    QString localIp() const { return m_localIp; }
    QString remoteIp() const { return m_remoteIp; }
    bool isPfs() const { return m_isPfs; }
    QString tlsVersion() const { return m_tlsVersion; }
    QString dtlsVersion() const { return m_dtlsVersion; }
    QString cipherInfo() const { return m_cipherInfo; }
    QString dtlsCipherInfo() const { return m_dtlsCipherInfo; }
    QString dnsName() const { return m_dnsName; }
    int connectionCount() const { return m_connectionCount; }
    QDateTime startedAt() const { return m_startedAt; }
    // Milliseconds.
    qint64 connectionTime() const { return m_connectionTime; }
    QDateTime connectedAt() const { return m_connectedAt; }
    // The stored address, whatever the detection state.
    QHostAddress detectedPublicIp() const { return m_detectedPublicIp; }
    PublicIpDetectionState publicIpDetectionState() const { return m_publicIpDetectionState; }
    int detectionCycle() const { return m_detectionCycle; }
    LastChange lastChange() const { return m_lastChange; }

    // The address only once it is detected, else the null address.
    QHostAddress detectedPublicIpAddress() const;
    // The detected address is the server's: traffic leaves through the tunnel.
    bool isPublicIpRemoteIp() const;
    bool isStateChanged() const { return m_lastChange == STATE_UPDATE; }
    bool isTlsCipherChange() const { return m_lastChange == TLS_CIPHER; }
    bool isDtlsCipherChange() const { return m_lastChange == DTLS_CIPHER; }

    QJsonObject toJson() const;
    // Throws JsonMessageException "Json malformed" for a missing key or a bad
    // id, UnexpectedSwitchValueException for an enumeration text outside its
    // table.
    static ConnectedState fromJson(FrontendMessageFactory &factory, const QJsonObject &object);

private:
    explicit ConnectedState(const VpnFrontendMessage &base);

    bool m_networkGloballyProtected = false;
    QString m_state;
    QString m_cause;
    QString m_localIp;
    QString m_remoteIp;
    bool m_isPfs = false;
    QString m_tlsVersion;
    QString m_dtlsVersion;
    QString m_cipherInfo;
    QString m_dtlsCipherInfo;
    QString m_dnsName;
    int m_connectionCount = 0;
    QDateTime m_startedAt;
    qint64 m_connectionTime = 0;
    QDateTime m_connectedAt;
    QHostAddress m_detectedPublicIp;
    PublicIpDetectionState m_publicIpDetectionState = NOT_APPLICABLE;
    int m_detectionCycle = 0;
    LastChange m_lastChange = NO_CHANGE;
};

// The fixed texts of the two enumerations; a value or text outside the table
// throws UnexpectedSwitchValueException.
QString lastChangeToString(ConnectedState::LastChange lastChange);
ConnectedState::LastChange lastChangeFromString(const QString &text);
QString publicIpDetectionStateToString(ConnectedState::PublicIpDetectionState state);
ConnectedState::PublicIpDetectionState publicIpDetectionStateFromString(const QString &text);
