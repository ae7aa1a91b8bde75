/*
 * Gives tunnel handlers peers whose answers come from public fields and whose calls end up as text
 * in lists. A test sets the fields, runs a handler, then compares calls or states. The getters
 * read the fields at the time of the call, so a change made between two calls shows in the second.
 */
#pragma once

#include "RecordingOsAbstraction.h"

#include "events/VpnStateTracker.h"
#include "protection/NullVpnInterface.h"
#include "serverlist/BackendOpenVpnConfigCipher.h"
#include "serverlist/KelvoranServerSite.h"
#include "serverlist/NullConnectionParameters.h"

#include <QStringList>

// Peers of the obfuscation-tunnel handlers that write down what they are told.

// Answers whether the WebSocket tunnel runs here as the test says.
class TunnelOsAbstraction : public RecordingOsAbstraction {
public:
    bool isWsTunnelSupported() override { return wsTunnelSupported; }
    QString wsTunnelProgramPath() override { return wsTunnelProgram; }
    // The list comes from the base class, so these entries share one order with whatever else is
    // appended there.
    void protectRoutesToDns() override { calls.append("protect dns"); }
    void removeRoutesToDns() override { calls.append("release dns"); }
    QList<QHostAddress> getNameServers() override { return nameServers; }

    // Support is on by default but the program path is empty, so a test that needs a path must set
    // it.
    bool wsTunnelSupported = true;
    QString wsTunnelProgram;
    QList<QHostAddress> nameServers;
};

// "tunnel port 443", "allowed 203.0.113.20".
class TunnelInterface : public NullVpnInterface {
public:
    // The base is a null object; answering false lets code that skips a null interface reach the
    // calls below.
    bool isNull() const override { return false; }
    void setTunnelPort(int port) override { calls << "tunnel port " + QString::number(port); }
    void addAllowedHost(const QHostAddress &host) override
    {
        calls << "allowed " + host.toString();
    }
    QStringList calls;
};

// "CONNECTED [cause] [203.0.113.2] [198.51.100.10]".
class StateRecorder : public VpnStateTracker {
public:
    void updateState(const QString &state, const QString &cause, const QString &localIp,
        const QString &remoteIp) override
    {
        // The brackets keep an empty value visible, as in "CONNECTED [] [] []".
        states << QStringLiteral("%1 [%2] [%3] [%4]").arg(state, cause, localIp, remoteIp);
    }
    void updateTlsInfo(bool, const QString &, const QString &) override { }
    void resetPublicIp() override { }
    void updatePublicIp(ConnectedState::PublicIpDetectionState, const QHostAddress &, int) override
    {
    }
    void sendStartupProgress(const VpnStartupProgress &) override { }
    void updateDtlsInfo(const QString &, const QString &) override { }
    void vpnProcessTerminated() override { }
    QStringList states;
};

// The connection values the tunnel handlers read.
class TunnelParameters : public NullConnectionParameters {
public:
    int protocol() const override { return protocolValue; }
    int wsTunnelPort() const override { return wsTunnelPortValue; }
    int shadowSocksPort() const override { return shadowSocksPortValue; }
    BackendOpenVpnConfigCipher cipherSettings() const override
    {
        return BackendOpenVpnConfigCipher("AES-256-GCM", openVpnPort, "SHA512", "", "",
            scrambleMethod, scrambleMask, stunnelPort);
    }
    KelvoranServerSite serverSite() const override { return site; }

    int protocolValue = 0;
    int openVpnPort = 1194;
    // This and shadowSocksPortValue both start at 443, so a test that must tell them apart has to
    // change one.
    unsigned stunnelPort = 443;
    int wsTunnelPortValue = 8458;
    int shadowSocksPortValue = 443;
    QString scrambleMethod;
    QString scrambleMask;
    KelvoranServerSite site;
};

// A site that offers the ShadowSocks servers given.
inline KelvoranServerSite shadowSocksSite(const QList<ShadowSocksConfig> &configs)
{
    // Only configs varies between two such sites. The arguments go by position, and neighbouring
    // bool and int values convert silently, so a wrong order here could still compile.
    return KelvoranServerSite(QStringLiteral("USA"), QStringLiteral("Dallas"), false,
        QStringLiteral("udp.ovpn"), QStringLiteral("tcp.ovpn"), false, false, QDir(), {}, configs,
        QString(), GeoLocation(), ProxySettings(), true, false, false, QString(), 0, false, 0,
        false, 0, {}, false, QByteArray(), false);
}
