#pragma once

#include <QHostAddress>
#include <QMap>
#include <QSharedPointer>
#include <QString>

class ConnectionParameters;
class OsAbstraction;
class VpnFrontend;
class VpnInterface;

// The work of the program's script run, done in this process: the host route
// to the gateway, the tunnel's address and the routes through it. Made and
// dropped within one run.
class VpncScript {
public:
    // Takes a copy of the variables and checks them against what this attempt
    // started: the attempt's own tun device, the gateway the program was
    // started with, an IPv4 address and a contiguous mask. Throws
    // std::invalid_argument when they do not pass; nothing is changed then.
    VpncScript(VpnFrontend *frontend, const QSharedPointer<ConnectionParameters> &parameters,
        const QMap<QString, QString> &variables, const QHostAddress &startedGateway);

    // The work of the run's reason. False for an unexpected reason or when a
    // step of the OS layer failed (which it reports itself).
    bool execute(OsAbstraction &os, VpnInterface &vpnInterface);
    bool disconnect(OsAbstraction &os, VpnInterface &vpnInterface);

private:
    bool has(const char *name) const { return m_variables.contains(QLatin1String(name)); }
    QString value(const char *name) const { return m_variables.value(QLatin1String(name)); }
    QHostAddress address(const char *name) const { return QHostAddress(value(name)); }
    QString interfaceName() const;
    QString checkFailure(const QHostAddress &startedGateway) const;

    VpnFrontend *m_frontend;
    QSharedPointer<ConnectionParameters> m_parameters;
    QMap<QString, QString> m_variables;
};
