/*
 * Runs a command-line tool and blocks until it ends. runTool() merges the tool's error output into
 * its standard output, and toolOutput() turns each failure into an empty string, the same as a
 * tool that printed nothing.
 */
#include "ToolRun.h"
#include "TestTime.h"

#include <QProcess>

namespace kelvoran::test {

int runTool(
    const QString &program, const QStringList &arguments, QString *output, const QByteArray &input)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(kelvoran::test::scaled(5000)))
        return -1;
    process.write(input);
    // Gives the tool its end of input; one that reads to the end would otherwise wait until the
    // time-out.
    process.closeWriteChannel();
    if (!process.waitForFinished(kelvoran::test::scaled(10000))) {
        process.kill();
        process.waitForFinished(kelvoran::test::scaled(5000));
        return -1;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString toolOutput(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    QString text;
    return runTool(program, arguments, &text, input) == 0 ? text : QString();
}

} // namespace kelvoran::test
