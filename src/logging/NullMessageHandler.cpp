/*
 * Swallows Qt messages while installed, and hands output back to Qt's default handler on
 * destruction.
 */
#include "logging/NullMessageHandler.h"

#include <QDebug>

void nullMessageHandler(QtMsgType, const QMessageLogContext &, const QString &) { }

NullMessageHandler::~NullMessageHandler()
{
    qDebug("NullMessageHandler: back to previous log message handler");
    qInstallMessageHandler(nullptr);
}
