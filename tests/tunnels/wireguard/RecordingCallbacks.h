/*
 * Test double for the receiver of WireGuard API results: each override appends its own name to one
 * shared list, and the two that carry data also store a copy of it.
 */
#pragma once

#include "tunnels/wireguard/WireGuardApiCallbacks.h"
#include "tunnels/wireguard/WireGuardSetupConfig.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>

// Keeps every outcome an API reports, in order, with what came with it.
class RecordingCallbacks : public WireGuardApiCallbacks {
public:
    void onSetupSuccess(const WireGuardSetupConfig &config) override
    {
        calls.append("onSetupSuccess");
        configs.append(config);
    }
    void onSetupFailure() override { calls.append("onSetupFailure"); }
    void onSetupUnauthorized() override { calls.append("onSetupUnauthorized"); }
    void onSslHandShakeFailure() override { calls.append("onSslHandShakeFailure"); }
    void onTeardownResponse() override { calls.append("onTeardownResponse"); }
    void onTeardownFailure() override { calls.append("onTeardownFailure"); }
    void onReAuthFailure() override { calls.append("onReAuthFailure"); }
    void onReAuthUnauthorized() override { calls.append("onReAuthUnauthorized"); }
    void onReAuthResponse(const QJsonObject &response) override
    {
        calls.append("onReAuthResponse");
        reAuthResponses.append(response);
    }

    QStringList calls;
    // Grows only on onSetupSuccess, so its index does not follow calls: after a failure and then a
    // success, the name is at calls[1] but the config at configs[0].
    QList<WireGuardSetupConfig> configs;
    QList<QJsonObject> reAuthResponses;
};
