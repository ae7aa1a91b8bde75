#pragma once

#include "os/linux/ToolLocator.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <exception>

// Thrown when uname does not start or does not finish in time.
class UnameFailed : public std::exception {
public:
    UnameFailed(const QString &message, const QString &info);
    QString message() const { return m_message; }
    QString info() const { return m_info; }

private:
    QString m_message;
    QString m_info;
};

// Runs uname once with the user's ids and writes its answer to the log, so
// every log records the kernel and machine the program ran on.
class Uname {
public:
    // options are uname's option letters, e.g. "srvmpio".
    explicit Uname(const QString &options, const QString &program = ToolLocator::find("uname"),
        int startTimeoutMs = 30000, int finishTimeoutMs = 30000);
    virtual ~Uname();
    Uname(const Uname &) = delete;
    Uname &operator=(const Uname &) = delete;

    // A non-zero exit code is only logged. A child that outlives its finish
    // time-out runs until the next run or the destruction, which kill it.
    void run();

private:
    void killLeftover();
    void collectOutput();
    void logStream(const QString &label, const QByteArray &bytes) const;

    QProcess m_process;
    QByteArray m_standardOutput;
    QByteArray m_standardError;
    QString m_options;
    QString m_program;
    int m_startTimeoutMs;
    int m_finishTimeoutMs;
};
