#pragma once

#include "os/linux/UserChildProcess.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

// Receives what went wrong with a fire-and-forget program: a message and an
// info text for the user.
using FireAndForgetSink = std::function<void(const QString &message, const QString &info)>;

// Starts a program as the invoking user and leaves it running under a kill
// timer that counts from the moment it runs. Its end is logged; a failed
// start, a crash or a kill on time-out goes to the sink as well. The object
// owns itself: it is made by launch() and deletes itself once the program
// has ended, failed or been killed.
class FireAndForgetProcess : public QObject {
    Q_OBJECT

public:
    static void launch(const QString &name, int timeoutSeconds, const QString &program,
        const QStringList &arguments, const FireAndForgetSink &sink);

    ~FireAndForgetProcess() override;

private slots:
    void processTimedout();
    void processFinished(int exitCode);
    void processError(QProcess::ProcessError error);

private:
    FireAndForgetProcess(const QString &name, int timeoutSeconds, const QString &program,
        const QStringList &arguments, const FireAndForgetSink &sink);
    void start();
    void waitForEnd();

    QString m_name;
    int m_timeout;
    QString m_program;
    QStringList m_arguments;
    QTimer m_timer;
    UserChildProcess m_process;
    bool m_killed = false;
    FireAndForgetSink m_sink;
};
