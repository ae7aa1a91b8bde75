#include "protection/linux/UserspaceWireGuardLink.h"

#include "model/WireGuardException.h"
#include "os/linux/RootSwitch.h"
#include "os/linux/SavedTunnelPrograms.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Knocking at the daemon's control socket costs no program, so it is done
// often.
const int pollIntervalMs = 5;
const int killWaitMs = 5000;
// Where the daemon makes its control socket, and wg looks for it.
const char controlSocketDirectory[] = "/var/run/wireguard/";

} // namespace

UserspaceWireGuardLink::UserspaceWireGuardLink(
    const QString &name, const WireGuardLinkOptions &options)
    : m_name(name), m_stopTimeoutMs(options.userspaceStopTimeoutMs)
{
    qDebug() << "WireGuard: no kernel link, starting" << options.userspacePath << "for" << name;
    m_daemon.setStandardInputFile(QProcess::nullDevice());
    raiseEffectiveIds();
    m_daemon.start(options.userspacePath, { QStringLiteral("-f"), name }, QIODevice::ReadOnly);
    lowerEffectiveIds();

    const QDeadlineTimer deadline(options.userspaceStartTimeoutMs);
    if (m_daemon.waitForStarted(options.userspaceStartTimeoutMs)) {
        QString problem;
        if (!SavedTunnelPrograms::add(m_daemon.processId(), &problem)) {
            // Unrecorded, it would outlive a crash of the client.
            const QString message
                = QStringLiteral("WireGuard: could not keep a record of the userspace link's "
                                 "program: ")
                + problem;
            qWarning().noquote() << message;
            stop();
            throw WireGuardException(message);
        }
        // Waiting for the daemon to end doubles as the pause between polls,
        // and notices a daemon that gave up at once.
        bool answered = false;
        while (!(answered = answers())) {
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

bool UserspaceWireGuardLink::answers() const
{
    // A socket left by a daemon that died is there too, but refuses the
    // connection; nothing is sent over it.
    const QByteArray path
        = QFile::encodeName(QLatin1String(controlSocketDirectory) + m_name + ".sock");
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int knock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (knock < 0)
        return false;
    // Only root may reach the daemon's socket.
    const bool root = raiseEffectiveIds();
    const bool answered
        = root && connect(knock, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    lowerEffectiveIds();
    close(knock);
    return answered;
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
