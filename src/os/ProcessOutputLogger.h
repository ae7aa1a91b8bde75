#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSharedPointer>
#include <QString>

// Writes everything a process somebody else owns prints to the log, line by
// line as it arrives, with the process's error and end; optionally keeps a
// copy of both output streams. Its waits deliver the process's notifications.
class ProcessOutputLogger : public QObject {
    Q_OBJECT

public:
    // name starts every log line.
    static QSharedPointer<ProcessOutputLogger> create(const QString &name, QProcess *process);
    static QSharedPointer<ProcessOutputLogger> createKeepingOutput(
        const QString &name, QProcess *process);

    bool waitForStarted(int seconds);
    // Also true when the process is not running at the end of the wait:
    // it never started or has already ended.
    bool waitForFinished(int seconds);

    // Only filled by a logger that keeps the output.
    QByteArray standardOutput() const;
    QByteArray standardError() const;

private:
    ProcessOutputLogger(const QString &name, QProcess *process, bool keepOutput);

    struct Stream {
        QProcess::ProcessChannel channel;
        QString label;
        QByteArray pending;
        QByteArray kept;
    };

    void readCompleteLines(Stream &stream);
    void flush();
    void logLines(const QString &label, const QByteArray &block) const;
    void onErrorOccurred(QProcess::ProcessError error);
    void onFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onProcessDestroyed() const;

    QString m_name;
    QPointer<QProcess> m_process;
    bool m_keepOutput;
    Stream m_standardOutput;
    Stream m_standardError;
};
