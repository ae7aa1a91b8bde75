#include "logging/WarningRecorder.h"

#include <cstdio>

WarningRecorder *WarningRecorder::current = nullptr;

WarningRecorder::WarningRecorder()
    : m_previous(qInstallMessageHandler(&WarningRecorder::record)), m_outer(current)
{
    current = this;
}

WarningRecorder::~WarningRecorder()
{
    current = m_outer;
    qInstallMessageHandler(m_previous);
}

void WarningRecorder::record(
    QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    WarningRecorder *recorder = current;
    if (recorder && type != QtDebugMsg && type != QtInfoMsg)
        recorder->m_warnings.append(message);
    if (recorder && recorder->m_previous) {
        recorder->m_previous(type, context, message);
        return;
    }
    // Qt hands back no previous handler when its own default was in place.
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}
