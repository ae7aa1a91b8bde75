/*
 * Runs a listing program and picks one user's program names out of its output, line by line. The
 * helper turns a failed lookup or a time-out into empty output, so the parsing needs no error path
 * of its own.
 */
#include "gui/listRunningProcesses.h"

#include "os/linux/ToolLocator.h"
#include "os/linux/UserChildProcess.h"

#include <QDebug>
#include <QSet>

namespace {

QByteArray runListing(const QString &program, const QStringList &arguments, int timeoutMs)
{
    // By name alone, the search path would let the invoking user choose it.
    const QString path = program.contains(QLatin1Char('/')) ? program : ToolLocator::find(program);
    if (path.isEmpty())
        return {};
    UserChildProcess process;
    process.start(path, arguments, QIODevice::ReadWrite);
    // Gives the child an end of input, so that it cannot wait for more.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return process.readAllStandardOutput();
}

} // namespace

QStringList listRunningProcesses(const RunningProcessQuery &query, int timeoutMs)
{
    qDebug() << "Listing running processes using: " << query.program << query.arguments;
    QByteArray listing = runListing(query.program, query.arguments, timeoutMs);
    listing.replace("\r\n", "\n");
    // Matching leaves its captures in the QRegExp; the copy keeps the caller's query as it was.
    QRegExp pattern = query.pattern;
    QSet<QString> names;
    for (const QByteArray &bytes : listing.split('\n')) {
        const QString line = QString::fromLatin1(bytes.trimmed());
        if (pattern.indexIn(line, 0) < 0 || pattern.cap(1) != query.userId)
            continue;
        // "/usr/bin/foo" gives "foo", and a command without a slash stays whole.
        names.insert(pattern.cap(2).split(QLatin1Char('/')).last());
    }
    QStringList sorted(names.begin(), names.end());
    sorted.sort(Qt::CaseInsensitive);
    return sorted;
}
