// The waits of VpnStartupImpl: for a default route, a dedicated WireGuard key
// and the server host names.
#include "backend/VpnStartupImpl.h"

#include "messaging/VpnFrontend.h"
#include "messaging/VpnFrontendErrorMessage.h"
#include "os/OsAbstraction.h"
#include "protection/LocalDnsJsonRefresh.h"
#include "serverlist/ConnectionParameters.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>

namespace {

const QString defaultRouteStep = QStringLiteral("CHECKING_DEFAULT_ROUTE");
const QString hostnameStep = QStringLiteral("LOOKUP_HOSTNAME_BEFORE_CONNECTING");

} // namespace

bool VpnStartupImpl::waitLoop(const std::function<bool()> &predicate, bool abortable,
    bool skippable, const VpnStartupProgress &progress, bool warn, const QString &title,
    const QString &informativeText)
{
    for (int poll = 0;; ++poll) {
        if (predicate())
            return true;
        if (abortable && m_aborted)
            return false;
        if (skippable && m_skipped)
            return false;
        QThread::msleep(m_timing.pollMilliseconds);
        sendProgress(progress);
        // The only way abort and skip requests, and the replies awaited, get in.
        QCoreApplication::processEvents();
        if (warn && poll == m_timing.warningPoll) {
            qDebug() << "Warning: wait loop lasted more than 30 secs";
            m_frontend.error(
                VpnFrontendErrorMessage::createError(m_parameters, title, informativeText));
        }
    }
}

bool VpnStartupImpl::checkDefaultRoute()
{
    sendProgress(defaultRouteStep, ProgressState::ONGOING);
    qDebug() << "Waiting for default route";
    waitLoop([this] { return m_os.hasDefaultRoute(); }, true, false,
        VpnStartupProgress(m_parameters, defaultRouteStep, ProgressState::PROGRESSING), false,
        QStringLiteral("Default route could not be found."), QString());
    if (m_aborted) {
        sendProgress(defaultRouteStep, ProgressState::FAILED);
        qDebug() << "Connection aborted before default route was found";
        return false;
    }
    sendProgress(defaultRouteStep, ProgressState::SUCCESS);
    qDebug() << "Default route found";
    return true;
}

bool VpnStartupImpl::lookupHostnameBeforeConnecting()
{
    sendProgress(hostnameStep, ProgressState::ONGOING_SKIPPABLE);
    m_skipped = false;
    bool finished = false;
    LocalDnsJsonRefresh refresh(m_parameters->remoteHosts(), m_os.getNameServers(), false);
    connect(
        &refresh, &LocalDnsJsonRefresh::dnslookupfinished, this, [&finished] { finished = true; },
        Qt::DirectConnection);
    // The name servers stay reachable past the black-hole routes meanwhile.
    m_os.protectRoutesToDns();
    refresh.start();
    qDebug() << "Waiting while looking up hostname...";
    waitLoop([&finished] { return finished; }, true, true,
        VpnStartupProgress(m_parameters, hostnameStep, ProgressState::PROGRESSING_SKIPPABLE), true,
        QStringLiteral("Hostname could not be resolved."),
        QStringLiteral("You can skip this step clicking on \"Continue\" and try to connect using "
                       "the DNS cache."));
    m_os.removeRoutesToDns();
    if (m_skipped) {
        sendProgress(hostnameStep, ProgressState::SKIPPED);
        qDebug() << "Operation skipped before hostnames were looked up";
        m_skipped = false;
        return true;
    }
    if (m_aborted) {
        sendProgress(hostnameStep, ProgressState::FAILED);
        qDebug() << "Connection aborted before hostnames were looked up";
        return false;
    }
    sendProgress(hostnameStep, ProgressState::SUCCESS);
    qDebug() << "Hostnames looked up correctly";
    return true;
}
