/*
 * Passes starts on to FireAndForgetProcess::launch; the form without arguments goes through the
 * other with an empty list, so both take the same path.
 */
#include "os/executeFireAndForget.h"

void executeFireAndForgetWithArguments(const QString &name, int timeoutSeconds,
    const QString &program, const QStringList &arguments, const FireAndForgetSink &sink)
{
    FireAndForgetProcess::launch(name, timeoutSeconds, program, arguments, sink);
}

void executeFireAndForget(
    const QString &name, int timeoutSeconds, const QString &program, const FireAndForgetSink &sink)
{
    executeFireAndForgetWithArguments(name, timeoutSeconds, program, QStringList(), sink);
}
