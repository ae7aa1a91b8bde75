/*
 * Puts a recording callback in front of the installed Qt message handler and restores that handler
 * on destruction. The callback is static, so it finds its object through current.
 */
#include "logging/WarningRecorder.h"

#include "logging/passMessageOn.h"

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
    // Debug and info lines are passed on but not kept.
    if (recorder && type != QtDebugMsg && type != QtInfoMsg)
        recorder->m_warnings.append(message);
    passMessageOn(recorder ? recorder->m_previous : nullptr, type, context, message);
}
