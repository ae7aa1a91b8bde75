#pragma once

#include <QStringList>
#include <QtGlobal>

// Keeps the warnings logged while it lives, and passes every line on to the
// output installed before it: the lower layers log a failure's reason, and a
// utility run mode tells it on standard error whether or not a log is kept.
// Made and destroyed in turn on the main thread, like every handler.
class WarningRecorder {
public:
    WarningRecorder();
    ~WarningRecorder();
    WarningRecorder(const WarningRecorder &) = delete;
    WarningRecorder &operator=(const WarningRecorder &) = delete;

    // The warnings and worse, oldest first.
    QStringList warnings() const { return m_warnings; }

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QtMessageHandler m_previous;
    WarningRecorder *m_outer;
    QStringList m_warnings;

    static WarningRecorder *current;
};
