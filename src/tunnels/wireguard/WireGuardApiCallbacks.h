#pragma once

#include <QJsonObject>

class WireGuardSetupConfig;

// The outcomes a WireGuard API object reports to the tunnel. Every request
// ends in exactly one of them, unless the API object goes first; the API
// never owns its receiver, which outlives it.
class WireGuardApiCallbacks {
public:
    // A setup reply without "Error"; the record may still carry an error text.
    virtual void onSetupSuccess(const WireGuardSetupConfig &config) = 0;
    virtual void onSetupFailure() = 0;
    // Answered 401, or asked with an empty user name or password (also for a
    // re-authentication).
    virtual void onSetupUnauthorized() = 0;
    virtual void onSslHandShakeFailure() = 0;
    // Either teardown outcome: nothing of the request is under way any more.
    virtual void onTeardownResponse() = 0;
    virtual void onTeardownFailure() = 0;
    virtual void onReAuthFailure() = 0;
    virtual void onReAuthUnauthorized() = 0;
    virtual void onReAuthResponse(const QJsonObject &response) = 0;

protected:
    ~WireGuardApiCallbacks() = default;
};
