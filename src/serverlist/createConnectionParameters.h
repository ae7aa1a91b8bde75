#pragma once

#include <QSharedPointer>

class ConnectionParameters;
class ConnectionPreferences;

// The parameters of a start request: the chosen site looked up in the current
// catalogue (an id it lacks gives the record of no site) and the options of
// the chosen tunnel type, with the routing-program check on. Never throws; a
// tunnel type outside the four gives the null object.
QSharedPointer<ConnectionParameters> createConnectionParameters(
    const QSharedPointer<ConnectionPreferences> &preferences);
