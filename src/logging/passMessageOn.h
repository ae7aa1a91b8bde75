#pragma once

#include <QString>
#include <QtGlobal>

// Hands a message to the handler installed before another one. Qt gives back
// no handler when its own default was in place: the line then goes where
// that default puts it, on standard error.
void passMessageOn(QtMessageHandler previous, QtMsgType type, const QMessageLogContext &context,
    const QString &message);
