/*
 * Stands in as Qt's message handler, collects the lines in a list and later replays them through
 * whichever handler is installed. The order is stopHolding(), then installing the real handler,
 * then deliver(); a replay while still holding would only put the lines back in the list.
 */
#include "logging/EarlyLogBuffer.h"

#include <utility>

EarlyLogBuffer *EarlyLogBuffer::holder = nullptr;

EarlyLogBuffer::EarlyLogBuffer()
{
    holder = this;
    m_holding = true;
    m_previous = qInstallMessageHandler(&EarlyLogBuffer::hold);
}

EarlyLogBuffer::~EarlyLogBuffer()
{
    stopHolding();
    QList<Line> urgent;
    for (const Line &line : qAsConst(m_lines)) {
        if (line.type != QtDebugMsg && line.type != QtInfoMsg)
            urgent.append(line);
    }
    m_lines = urgent;
    deliver();
    holder = nullptr;
}

void EarlyLogBuffer::stopHolding()
{
    // The destructor calls this again; a second restore would push out a log handler installed
    // since the first.
    if (!m_holding)
        return;
    m_holding = false;
    qInstallMessageHandler(m_previous);
}

void EarlyLogBuffer::deliver()
{
    const QList<Line> lines = std::exchange(m_lines, {});
    for (const Line &line : lines) {
        const QMessageLogContext context(nullptr, 0, nullptr, line.category.constData());
        qt_message_output(line.type, context, line.message);
    }
}

void EarlyLogBuffer::hold(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Qt aborts right after a fatal line: it is shown at once.
    if (!holder || type == QtFatalMsg) {
        qInstallMessageHandler(holder ? holder->m_previous : nullptr);
        qt_message_output(type, context, message);
        return;
    }
    // The category is copied because the context's pointer need not outlive this call.
    holder->m_lines.append(
        { type, QByteArray(context.category ? context.category : "default"), message });
}
