#pragma once

#include <QHostAddress>
#include <QSharedPointer>

class ConnectionParameters;
class OsAbstraction;
class UpDownEnvironment;
class VpnFrontend;
class VpnInterface;

// One script run the program announced. A rejected environment gives the
// frontend the configuration error and changes nothing; the answer is
// whether the program may go on.
bool runVpncScript(OsAbstraction *os, const QSharedPointer<VpnInterface> &vpnInterface,
    const QSharedPointer<ConnectionParameters> &parameters, VpnFrontend *frontend,
    const UpDownEnvironment &environment, const QHostAddress &startedGateway);

// The "disconnect" run once the program has ended, also when it could not
// announce its own. The environment gets "reason=disconnect". A program that
// never reported its interface configured nothing: nothing to do, no error.
bool runVpncScriptCleanup(OsAbstraction *os, const QSharedPointer<VpnInterface> &vpnInterface,
    const QSharedPointer<ConnectionParameters> &parameters, VpnFrontend *frontend,
    UpDownEnvironment &environment, const QHostAddress &startedGateway);
