/*
 * Carries the application from a closing window to the end of the event loop without leaving a
 * connection attempt running unasked. The backend's events feed m_attempt, which tells whether a
 * question is due and when the stop is complete. onAskAndExitApplication() leads to quit(),
 * directly or through the user's yes; quit() stops the attempt and then queues the removal of the
 * frontends and the exit. The remaining events are only logged.
 */
#include "shell/DaemonFrontendCloser.h"

#include "gui/MessageBoxBuilder.h"
#include "gui/NullEventMessageCloser.h"
#include "messaging/AdvertisementMessage.h"
#include "messaging/PasswordRequestMessage.h"
#include "messaging/VpnFrontendDispatcher.h"
#include "messaging/VpnFrontendErrorMessage.h"
#include "messaging/VpnStartupProgress.h"
#include "settings/GuiSettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QWidget>

DaemonFrontendCloser::DaemonFrontendCloser(VpnBackend *backend, VpnFrontendDispatcher *dispatcher,
    const QString &stillActiveText, const QString &question)
    : m_backend(backend),
      m_dispatcher(dispatcher),
      m_stillActiveText(stillActiveText),
      m_question(question)
{
}

void DaemonFrontendCloser::onAskAndExitApplication(QWidget *parent)
{
    if (m_attempt.isActive() && GuiSettings().isStillActiveWarningEnabled()) {
        // quit() is the yes callback and the no callback is empty, so declining leaves the window
        // and the attempt as they are. The callback holds the bare parent pointer, so the window
        // must still exist when the answer comes.
        MessageBoxBuilder::askYesNo(
            parent, m_stillActiveText, [this, parent] { quit(parent); }, [] {}, QMessageBox::No, 2,
            m_question, QString(), 0, QSharedPointer<NullEventMessageCloser>::create());
        // From here the answer decides; going on would quit before it is given.
        return;
    }
    quit(parent);
}

void DaemonFrontendCloser::quit(QWidget *parent)
{
    // The window disappears at once, though the stop may take until the time-out.
    parent->hide();
    VpnFrontendDispatcher *dispatcher = m_dispatcher;
    const int timeoutMs = m_stopTimeoutMs;
    // With no active attempt stop() calls this at once, so both cases leave by the same path. The
    // lambda captures copies instead of this, because the queued step removes the frontends and
    // must not depend on the closer.
    m_attempt.stop(m_backend, timeoutMs, [dispatcher, timeoutMs](bool stopped) {
        if (!stopped)
            qWarning() << "The VPN did not stop within" << timeoutMs << "ms; quitting anyway";
        // From the event loop: this closer goes with the frontends.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [dispatcher] {
                // The frontends go while the event loop still runs; exit(0) then makes it return
                // 0.
                dispatcher->removeAllFrontends();
                QCoreApplication::exit(0);
            },
            Qt::QueuedConnection);
    });
}

void DaemonFrontendCloser::vpnDisconnectedState(const DisconnectedState &)
{
    qDebug() << "DaemonFrontendCloser::vpndisconnectedState";
    // A disconnected state and a termination report may both arrive for one attempt; the second
    // finds no callback left and changes nothing more.
    m_attempt.onEnded();
}

void DaemonFrontendCloser::vpnStartupProgress(const VpnStartupProgress &message)
{
    qDebug() << "DaemonFrontendCloser::vpnStartupProgress - " << message.progressMessage();
    m_attempt.onStartupProgress(message);
}

void DaemonFrontendCloser::vpnStartupResult(const VpnStartupResult &message)
{
    qDebug() << "DaemonFrontendCloser::vpnStartupResult";
    m_attempt.onStartupResult(message);
}

void DaemonFrontendCloser::vpnConnectionState(const ConnectedState &message)
{
    qDebug() << "DaemonFrontendCloser::vpnConnectionState";
    m_attempt.onConnectionState(message);
}

void DaemonFrontendCloser::error(const VpnFrontendErrorMessage &message)
{
    // An error does not end the attempt: a running stop() keeps waiting for a disconnected state,
    // a termination report or its time-out.
    qDebug() << "DaemonFrontendCloser::error - " << message.message() << " , "
             << message.informativeText();
}

void DaemonFrontendCloser::fatalError(const VpnFrontendErrorMessage &message)
{
    qDebug() << "DaemonFrontendCloser::fatalError - " << message.message() << " , "
             << message.informativeText();
}

void DaemonFrontendCloser::vpnTerminated(const VpnTerminationReport &)
{
    qDebug() << "DaemonFrontendCloser::vpnTerminated";
    m_attempt.onEnded();
}

void DaemonFrontendCloser::dismissFrontendMessage(quint64 messageId)
{
    qDebug() << "DaemonFrontendCloser::dismissFrontendMessage - id " << messageId;
}

void DaemonFrontendCloser::vpnPasswordRequest(const PasswordRequestMessage &message)
{
    qDebug() << "DaemonFrontendCloser::vpnPasswordRequest - authRetry " << message.authRetry();
}

void DaemonFrontendCloser::byteCount(const ByteCount &)
{
    qDebug() << "DaemonFrontendCloser::byteCount";
}

void DaemonFrontendCloser::newConfigDownloaded(const NewConfigDownloadedMessage &)
{
    qDebug() << "DaemonFrontendCloser::newConfigDownloaded";
}

void DaemonFrontendCloser::advertisement(const AdvertisementMessage &)
{
    qDebug() << "DaemonFrontendCloser::advertisement";
}
