/*
 * Empty bodies for the tunnel's start, failed start and end.
 */
#include "events/AbstractSigTermHandler.h"

void AbstractSigTermHandler::onOpenVpnStarted(QProcess &) { }

void AbstractSigTermHandler::onOpenVpnFailedToStart() { }

void AbstractSigTermHandler::onOpenVpnTerminated() { }
