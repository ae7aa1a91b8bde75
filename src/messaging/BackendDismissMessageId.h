#pragma once

#include <QJsonObject>

// The payload of the command that relays a dismissed frontend message: the id
// alone, as a decimal string.
QJsonObject writeBackendDismissMessageId(quint64 id);
// Throws JsonMessageException "Json malformed" for a missing or bad "id";
// other keys are ignored.
quint64 readBackendDismissMessageId(const QJsonObject &object);
