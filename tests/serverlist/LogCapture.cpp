/*
 * Keeps Qt's log messages in a list while a LogCapture lives, then puts the previous handler back.
 */
#include "LogCapture.h"

#include <QPair>

namespace {

// Global because a Qt message handler is a plain function without an object; a new capture
// therefore empties what an earlier one collected.
QList<QPair<QtMsgType, QString>> captured;

} // namespace

LogCapture::LogCapture()
{
    captured.clear();
    m_previous = qInstallMessageHandler(handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
}

QStringList LogCapture::lines(QtMsgType type) const
{
    QStringList result;
    for (const auto &line : qAsConst(captured)) {
        if (line.first == type)
            result.append(line.second);
    }
    return result;
}

QStringList LogCapture::allLines() const
{
    QStringList result;
    for (const auto &line : qAsConst(captured))
        result.append(line.second);
    return result;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    captured.append({ type, message });
}
