#pragma once

#include "messaging/VpnFrontendErrorMessage.h"

#include <QSharedPointer>
#include <QString>

class ConnectionParameters;

// The error of an OpenConnect attempt that found no way to its server: the
// address, what the user can try and the program's own words.
VpnFrontendErrorMessage serverCouldNotBeReached(
    const QSharedPointer<ConnectionParameters> &parameters, const QString &server,
    const QString &programReport);
