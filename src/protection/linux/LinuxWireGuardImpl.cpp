#include "protection/linux/LinuxWireGuardImpl.h"

#include "os/ProcessExecutor.h"
#include "protection/linux/LinuxWireGuardNotFound.h"

#include <QDebug>
#include <QFileInfo>
#include <QProcess>

LinuxWireGuardImpl::LinuxWireGuardImpl(const QString &wgPath) : m_wgPath(wgPath)
{
    if (!QFileInfo::exists(m_wgPath))
        throw LinuxWireGuardNotFound();
}

LinuxWireGuardImpl::~LinuxWireGuardImpl() = default;

QString LinuxWireGuardImpl::genKey()
{
    ProcessExecutor executor(QFileInfo(m_wgPath), { QStringLiteral("genkey") });
    if (!executor.execute(keyTimeoutMs, keyTimeoutMs))
        return QString();
    return executor.output();
}

QByteArray LinuxWireGuardImpl::pubKey(const QString &privateKey)
{
    const QStringList arguments { QStringLiteral("pubkey") };
    qDebug() << "Executing:";
    qDebug() << m_wgPath << arguments;

    QProcess process;
    process.start(m_wgPath, arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted(keyTimeoutMs)) {
        qWarning("Process failed to start");
        return QByteArray();
    }
    process.write(privateKey.toLocal8Bit());
    process.closeWriteChannel();
    if (!process.waitForFinished(keyTimeoutMs)) {
        qWarning() << "Process did not finish within" << keyTimeoutMs << "ms";
        process.kill();
        process.waitForFinished(1000);
        return QByteArray();
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("Process failed with exit code: %d", process.exitCode());
        return QByteArray();
    }
    return process.readAllStandardOutput();
}
