#pragma once

#include <QJsonObject>

// The payload of the event that closes what a frontend shows for a message:
// the id alone, as a decimal string, without the parameters.
QJsonObject writeFrontendDismissMessageId(quint64 id);
// Throws JsonMessageException "Json malformed" for a missing or bad "id";
// other keys are ignored.
quint64 readFrontendDismissMessageId(const QJsonObject &object);
