#pragma once

#include "model/SecureTunnelMode.h"

#include <QList>
#include <QString>

class ConnectVia;
class QJsonObject;
class QSettings;

// The JSON and stored forms of an OpenVPN choice. The GUI's preferences and
// the backend's parameters both go through it, so the two cannot drift apart.
struct OpenVpnChoiceForm {
    QString serverSiteId;
    const ConnectVia *connectVia;
    QString cipher;
    int port;
    QList<int> availablePorts;
    QString auth;
    SecureTunnelMode secureTunnelMode;
    int shadowSocksPort;
    int wsTunnelPort;

    // With the OpenVPN tunnel type. Throws UnexpectedSwitchValueException for
    // a mode outside the four.
    QJsonObject toJson() const;
    // Throws JsonMessageException "Json malformed" when a key other than
    // "tunneltype" is missing and UnexpectedSwitchValueException for an
    // unknown secure-tunnel mode. Available ports that read as 0 are dropped.
    static OpenVpnChoiceForm fromJson(const QJsonObject &object);
    // Never throws: absent or unreadable keys take their defaults, and stored
    // available ports of 0 are kept. The store must be at the top level.
    static OpenVpnChoiceForm read(QSettings &store);
    // Keys of other tunnel types that the group holds stay. Throws
    // UnexpectedSwitchValueException for a mode outside the four, and then
    // writes nothing.
    void write(QSettings &store) const;
};
