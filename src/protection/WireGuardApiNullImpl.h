#pragma once

#include "protection/WireGuardApi.h"

// The API of an interface before the tunnel attached a real one: every call
// only leaves a line in the log.
class WireGuardApiNullImpl : public WireGuardApi {
public:
    void setupConnection(const QString &, const QString &, const QString &) override;
    void setupConnectionForceDynamicIp(const QString &, const QString &, const QString &) override;
    void tearDownConnection(const QString &) override;
    void reAuthConnect(const QString &, const QString &, const QString &) override;
    void setHost(const QString &) override;
    void setPort(int) override;
};
