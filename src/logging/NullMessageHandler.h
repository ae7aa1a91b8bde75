#pragma once

#include "logging/AbstractMessageHandler.h"

#include <QtGlobal>

// The Qt message callback of the "None" log option: every message is dropped.
void nullMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Held while nullMessageHandler is installed; releasing it gives the process
// Qt's default output (standard error) again.
class NullMessageHandler : public AbstractMessageHandler {
public:
    ~NullMessageHandler() override;
};
