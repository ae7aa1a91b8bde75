#pragma once

#include "TestTime.h"
#include "TestUser.h"
#include "XDriver.h"
#include "lab/LabProcess.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSharedPointer>
#include <QTest>
#include <csignal>
#include <sys/stat.h>

namespace kelvoran::test {

// One start of the built program as a user starts it: root through sudo,
// the test user named as the invoking user, on the test's display, its log
// and standard error in one stream. The environment is sudo's unless given.
class KelvoranRun {
public:
    // The files named read-only are hers but she cannot write them: a
    // settings file among them brings a question box while the backend is
    // being built.
    explicit KelvoranRun(const QStringList &arguments,
        const QProcessEnvironment &environment = TestUser::sudoEnvironment(),
        const QStringList &readOnly = {})
        : m_process(QSharedPointer<QProcess>::create())
    {
        // What the test wrote as root (settings, caches) is the user's, as
        // it would be. What this process could not save yet (the user's ids
        // cannot replace a file of root) reaches the disk first.
        const QString configDir = Settings().configDir().path();
        QSettings(Settings().fileName(), QSettings::IniFormat).sync();
        TestUser::ownTree(QDir::homePath());
        TestUser::ownTree(configDir);
        for (const QString &file : readOnly)
            ::chmod(QFile::encodeName(file).constData(), 0444);
        m_process->setProcessEnvironment(environment);
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->start(KELVORAN_BINARY, arguments);
        m_process->waitForStarted(kelvoran::test::scaled(30000));
        m_output = LabProcess(m_process);
    }
    ~KelvoranRun()
    {
        // A failure message holds about a thousand characters: the whole
        // end of the log goes to the test's output instead.
        if (QTest::currentTestFailed())
            qWarning().noquote() << QStringLiteral("The end of the output of run %1:\n").arg(pid())
                    + QString::fromUtf8(output().right(30000));
        // A run a failed test left behind; SIGTERM would start the clean-up.
        if (m_process->state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process->processId()), SIGKILL);
            m_process->waitForFinished(kelvoran::test::scaled(10000));
        }
    }
    KelvoranRun(const KelvoranRun &) = delete;
    KelvoranRun &operator=(const KelvoranRun &) = delete;

    qint64 pid() const { return m_pid ? m_pid : (m_pid = m_process->processId()); }
    QByteArray output() { return m_output.output(); }
    bool waitForOutput(const QByteArray &text, int milliseconds = 60000)
    {
        return m_output.waitFor(text, milliseconds);
    }
    // The process's windows on the X screen, once at least count are shown.
    QList<WId> waitForWindows(int count = 1, int milliseconds = 90000)
    {
        QList<WId> windows;
        (void)QTest::qWaitFor(
            [&] {
                output();
                windows = XDriver::windowsOfProcess(pid());
                return windows.size() >= count || !isRunning();
            },
            kelvoran::test::scaled(milliseconds));
        return windows;
    }
    bool isRunning() const { return m_process->state() != QProcess::NotRunning; }
    // The exit code, -1 when it did not end normally in time.
    int waitForExit(int milliseconds = 60000)
    {
        (void)QTest::qWaitFor([&] { return !isRunning(); }, kelvoran::test::scaled(milliseconds));
        output();
        if (isRunning() || m_process->exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process->exitCode();
    }
    // Answers the box that the window is with the key, through X.
    static bool answer(WId box, const QString &key = QStringLiteral("Return"))
    {
        return XDriver::focus(box) && XDriver::key(key);
    }
    // Whether it still runs and its last lines, as many as a failure
    // message shows.
    QByteArray tail()
    {
        output();
        const QByteArray report = m_output.whyNotReady().toUtf8();
        const int linesStart = report.indexOf('\n') + 1;
        QByteArray lines = report.mid(linesStart);
        if (lines.size() > 800)
            lines = lines.right(800);
        return report.left(linesStart) + lines;
    }
    // What the sanitizers found, empty when nothing.
    QByteArray sanitizerReport()
    {
        const QByteArray all = output();
        const int at = all.indexOf("Sanitizer");
        return at < 0 ? QByteArray() : all.mid(qMax(0, at - 200), 6000);
    }

private:
    QSharedPointer<QProcess> m_process;
    LabProcess m_output;
    mutable qint64 m_pid = 0;
};

} // namespace kelvoran::test
