#include "protection/linux/UserspaceWireGuardLink.h"

#include "model/WireGuardException.h"
#include "os/linux/RootSwitch.h"
#include "os/linux/SavedTunnelPrograms.h"
#include "protection/WireGuardUtility.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFileInfo>

namespace {

// Looking for the daemon's control socket costs no program, so it is looked
// for often; wg is asked only once the socket is there.
const int pollIntervalMs = 5;
const int killWaitMs = 5000;
// Where the daemon makes its control socket, and wg looks for it.
const char controlSocketDirectory[] = "/var/run/wireguard/";

} // namespace

UserspaceWireGuardLink::UserspaceWireGuardLink(
    const QString &name, WireGuardUtility &utility, const WireGuardLinkOptions &options)
    : m_name(name), m_stopTimeoutMs(options.userspaceStopTimeoutMs)
{
    qDebug() << "WireGuard: no kernel link, starting" << options.userspacePath << "for" << name;
    m_daemon.setStandardInputFile(QProcess::nullDevice());
    raiseEffectiveIds();
    m_daemon.start(options.userspacePath, { QStringLiteral("-f"), name }, QIODevice::ReadOnly);
    lowerEffectiveIds();

    const QDeadlineTimer deadline(options.userspaceStartTimeoutMs);
    if (m_daemon.waitForStarted(options.userspaceStartTimeoutMs)) {
        SavedTunnelPrograms::add(m_daemon.processId());
        // Waiting for the daemon to end doubles as the pause between polls,
        // and notices a daemon that gave up at once.
        bool answered = false;
        while (!(answered = answers(utility))) {
            if (m_daemon.state() == QProcess::NotRunning || deadline.hasExpired())
                break;
            m_daemon.waitForFinished(int(qMin<qint64>(pollIntervalMs, deadline.remainingTime())));
        }
        if (answered && m_daemon.state() == QProcess::Running)
            return;
    }
    const QString message
        = QStringLiteral("WireGuard: the userspace link %1 did not come up within %2 ms")
              .arg(name)
              .arg(options.userspaceStartTimeoutMs);
    qWarning().noquote() << message;
    stop();
    throw WireGuardException(message);
}

UserspaceWireGuardLink::~UserspaceWireGuardLink()
{
    stop();
}

bool UserspaceWireGuardLink::answers(WireGuardUtility &utility)
{
    // A socket left by a daemon that died is there too: wg has the last word.
    return QFileInfo::exists(
               QLatin1String(controlSocketDirectory) + m_name + QStringLiteral(".sock"))
        && !utility.dump(m_name).isEmpty();
}

void UserspaceWireGuardLink::stop()
{
    if (m_daemon.state() != QProcess::NotRunning) {
        signal(false);
        if (!m_daemon.waitForFinished(m_stopTimeoutMs)) {
            qWarning() << "WireGuard: the userspace daemon of" << m_name
                       << "did not end in time, killing it";
            signal(true);
            m_daemon.waitForFinished(killWaitMs);
        }
    }
    const QByteArray output = m_daemon.readAllStandardOutput() + m_daemon.readAllStandardError();
    if (!output.isEmpty())
        qDebug().noquote() << "WireGuard: userspace daemon of" << m_name
                           << "said:" << QString::fromLocal8Bit(output).trimmed();
}

// The daemon runs fully as root, so only root may signal it.
void UserspaceWireGuardLink::signal(bool kill)
{
    raiseEffectiveIds();
    if (kill)
        m_daemon.kill();
    else
        m_daemon.terminate();
    lowerEffectiveIds();
}
