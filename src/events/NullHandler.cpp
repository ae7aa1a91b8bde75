/*
 * Gives the lifecycle events empty bodies, so a subclass overrides just those it acts on. What
 * arrives by reference stays untouched: onHold takes no lock, for example, so a plain instance
 * adds nothing for the hold to wait for.
 */
#include "events/NullHandler.h"

void NullHandler::onOpenVpnPrepareArguments(AbstractVpnCommand &) { }
void NullHandler::onOpenVpnStarted(QProcess &) { }
void NullHandler::onOpenVpnFailedToStart() { }
void NullHandler::onOpenVpnTerminated() { }
void NullHandler::onManagementConnected() { }
void NullHandler::onHold(Hold &) { }
void NullHandler::onState(OpenVpnState &) { }
void NullHandler::onPasswordRequest(int) { }
void NullHandler::onByteCount(const ByteCount &) { }
void NullHandler::onFatal(const QString &) { }
void NullHandler::onManagementDisconnected() { }
void NullHandler::onRemote(Remote &) { }
void NullHandler::onUp(UpDownEnvironment &) { }
void NullHandler::onDown(UpDownEnvironment &) { }
void NullHandler::onControlChannelCipher(const QString &, const QString &) { }
void NullHandler::onDtlsCipher(const QString &, const QString &) { }
