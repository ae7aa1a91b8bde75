/*
 * Forwards a message to the earlier handler, or formats it with Qt's message pattern and writes it
 * to standard error.
 */
#include "logging/passMessageOn.h"

#include <cstdio>

void passMessageOn(QtMessageHandler previous, QtMsgType type, const QMessageLogContext &context,
    const QString &message)
{
    if (previous) {
        previous(type, context, message);
        return;
    }
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}
