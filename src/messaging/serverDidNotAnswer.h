#pragma once

#include "messaging/VpnFrontendErrorMessage.h"

#include <QSharedPointer>
#include <QString>

class ConnectionParameters;

// The error of an attempt whose server never answered: its address and what
// the user can try. tryingAgain: the tunnel program goes on trying; else the
// attempt ends with it.
VpnFrontendErrorMessage serverDidNotAnswer(const QSharedPointer<ConnectionParameters> &parameters,
    const QString &server, bool tryingAgain);
