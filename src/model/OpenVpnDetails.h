#pragma once

#include "model/OpenVpnConnectionDetails.h"

#include <QList>
#include <QSet>

// The OpenVPN block of a site record: its ways of connecting and whether
// ShadowSocks can wrap the TCP ones, on which server ports.
class OpenVpnDetails {
public:
    OpenVpnDetails() = default;
    OpenVpnDetails(const QList<OpenVpnConnectionDetails> &connections, bool shadowSocks,
        const QSet<int> &shadowSocksPorts)
        : m_connections(connections),
          m_shadowSocks(shadowSocks),
          m_shadowSocksPorts(shadowSocksPorts)
    {
    }

    QList<OpenVpnConnectionDetails> connections() const { return m_connections; }
    bool shadowSocks() const { return m_shadowSocks; }
    QSet<int> shadowSocksPorts() const { return m_shadowSocksPorts; }

    void setShadowSocks(bool shadowSocks) { m_shadowSocks = shadowSocks; }

private:
    QList<OpenVpnConnectionDetails> m_connections;
    bool m_shadowSocks = false;
    QSet<int> m_shadowSocksPorts;
};
