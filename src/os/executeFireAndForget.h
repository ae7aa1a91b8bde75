#pragma once

#include "os/FireAndForgetProcess.h"

#include <QString>
#include <QStringList>

// Starts the program as the invoking user and returns at once; see
// FireAndForgetProcess. The name labels the log lines and the reports.
void executeFireAndForgetWithArguments(const QString &name, int timeoutSeconds,
    const QString &program, const QStringList &arguments, const FireAndForgetSink &sink);
void executeFireAndForget(
    const QString &name, int timeoutSeconds, const QString &program, const FireAndForgetSink &sink);
