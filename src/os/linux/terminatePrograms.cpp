#include "os/linux/terminatePrograms.h"

#include "os/ProcessOutputLogger.h"
#include "os/linux/UserChildProcess.h"

#include <QCoreApplication>
#include <QDebug>

namespace {

const QString versionArgument = QStringLiteral("--version");

QString decodeUpToNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

// Version 23 also matches only the processes of killall's own namespaces
// unless told "-n 0"; older versions do not know the option.
QStringList killArguments(const QString &programName, const KillallOptions &options)
{
    UserChildProcess probe;
    probe.start(options.path, { versionArgument });
    QStringList arguments { QStringLiteral("-9") };
    if (probe.waitForFinished(options.probeTimeoutSeconds * 1000)) {
        if (decodeUpToNul(probe.readAllStandardError())
                .contains(QLatin1String("killall (PSmisc) 23.")))
            arguments << QStringLiteral("-n") << QStringLiteral("0");
    } else {
        probe.kill();
        probe.waitForFinished();
    }
    // Whatever the name holds, it is never read as an option.
    arguments << QStringLiteral("--") << programName;
    return arguments;
}

} // namespace

bool isKillallAvailable(const KillallOptions &options)
{
    UserChildProcess process;
    const QSharedPointer<ProcessOutputLogger> logger
        = ProcessOutputLogger::create(QStringLiteral("Testing killall"), &process);
    process.start(options.path, { versionArgument });
    return logger->waitForStarted(options.probeTimeoutSeconds)
        && logger->waitForFinished(options.probeTimeoutSeconds)
        && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool isTerminableProgramName(const QString &programName)
{
    return !programName.isEmpty() && !programName.contains(QLatin1Char('/'));
}

void terminateProgram(const QString &programName, const KillallOptions &options)
{
    if (!isTerminableProgramName(programName)) {
        qDebug() << "Not terminating program with the invalid name" << programName;
        return;
    }
    const QStringList arguments = killArguments(programName, options);
    // Deletes itself once killall has ended or failed to start; the
    // application only frees one that is still running when it quits.
    auto *killer = new UserChildProcess;
    killer->setParent(QCoreApplication::instance());
    QObject::connect(killer, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), killer,
        &QObject::deleteLater);
    QObject::connect(killer, &QProcess::errorOccurred, killer, &QObject::deleteLater);
    qDebug() << "Terminating program: " << QStringLiteral("killall") << arguments;
    killer->start(options.path, arguments);
}

void terminatePrograms(const QStringList &programNames, const KillallOptions &options)
{
    const QStringList names = programNames;
    for (const QString &name : names)
        terminateProgram(name, options);
}
