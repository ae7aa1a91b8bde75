#pragma once

#include "protection/VpnInterface.h"

// Stands for the absence of an interface: DNS layers that belong to no tunnel,
// a guard that guards nothing.
class NullVpnInterface : public VpnInterface {
public:
    bool isNull() const override { return true; }
    QString interfaceName() const override { return QString(); }
    void setNameServers(const QString &, const QStringList &) override { }
};
