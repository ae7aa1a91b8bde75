#pragma once

#include <QByteArray>
#include <QProcess>
#include <QSharedPointer>
#include <functional>

namespace kelvoran::test {

// A daemon of the lab with everything it has printed so far.
class LabProcess {
public:
    LabProcess() = default;
    explicit LabProcess(QSharedPointer<QProcess> process);

    bool isRunning() const;
    qint64 processId() const;
    QByteArray output();
    // Waits for text to appear in the output, woken by the output itself.
    bool waitFor(const QByteArray &text, int milliseconds = 10000);
    bool waitUntil(const std::function<bool(const QByteArray &)> &done, int milliseconds = 10000);
    void write(const QByteArray &data);
    // For a failure message after a wait: whether it still runs or how it
    // ended, and the last lines it printed.
    QString whyNotReady();
    // Terminates it (killed when it does not end in time) and waits for it.
    void stop();

private:
    QSharedPointer<QProcess> m_process;
    QByteArray m_output;
};

} // namespace kelvoran::test
