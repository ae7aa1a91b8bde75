/*
 * Writes lines as UTF-8 to the standard streams, bypassing Qt's logging.
 */
#include "logging/ConsoleOutput.h"

#include <cstdio>

namespace {

void printLine(std::FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    // Without the flush, output to a pipe could sit in the buffer.
    std::fflush(stream);
}

} // namespace

void printToStandardOutput(const QString &line)
{
    printLine(stdout, line);
}

void printToStandardError(const QString &line)
{
    printLine(stderr, line);
}
