#pragma once

#include <QString>

// The tunnel that wraps an OpenVPN connection. Stored and sent only as its text.
enum SecureTunnelMode : int {
    SecureTunnelNone = 0,
    SecureTunnelShadowSocks = 1,
    SecureTunnelSTunnel = 2,
    SecureTunnelWsTunnel = 3,
};

// Both throw UnexpectedSwitchValueException for anything outside the four modes.
QString secureTunnelModeToString(SecureTunnelMode mode);
SecureTunnelMode secureTunnelModeFromString(const QString &text);
