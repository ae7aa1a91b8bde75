// The waits of VpnStartupImpl: for a default route, a dedicated WireGuard key
// and the server host names.
#include "backend/VpnStartupImpl.h"

#include "messaging/VpnFrontend.h"
#include "messaging/VpnFrontendErrorMessage.h"
#include "model/TunnelType.h"
#include "os/OsAbstraction.h"
#include "protection/LocalDnsJsonRefresh.h"
#include "serverlist/ConnectionParameters.h"
#include "serverlist/StoredServerSites.h"
#include "settings/BackendSettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>

namespace {

// Each id marks one step through all its messages, from the first ONGOING to the closing state, so
// the messages of a step must share it.
const QString defaultRouteStep = QStringLiteral("CHECKING_DEFAULT_ROUTE");
const QString hostnameStep = QStringLiteral("LOOKUP_HOSTNAME_BEFORE_CONNECTING");
const QString wireGuardKeyStep = QStringLiteral("WIREGUARD_PRIVATE_KEY_REFRESH_BEFORE_CONNECTING");

} // namespace

// The predicate is asked before the flags, so a condition that already holds returns true without
// a pause, even if an abort is pending. The callers therefore read m_aborted and m_skipped
// themselves and do not use the return value.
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
        // The sleep blocks this thread, so a request that arrives meanwhile is noticed only after
        // the pause.
        QThread::msleep(m_timing.pollMilliseconds);
        sendProgress(progress);
        // The only way abort and skip requests, and the replies awaited, get in.
        QCoreApplication::processEvents();
        // Equality, not "at least", keeps the warning to one. Counting starts at 0, so a
        // warningPoll of 3 warns after the fourth pause.
        if (warn && poll == m_timing.warningPoll) {
            qDebug() << "Warning: wait loop lasted more than 30 secs";
            m_frontend.error(
                VpnFrontendErrorMessage::createError(m_parameters, title, informativeText));
        }
    }
}

// Has no time limit: without a default route only an abort ends it. A skip has no effect here, and
// the error title goes unused because warnings are off.
bool VpnStartupImpl::checkDefaultRoute()
{
    sendProgress(defaultRouteStep, ProgressState::ONGOING);
    qDebug() << "Waiting for default route";
    waitLoop([this] { return m_os.hasDefaultRoute(); }, true, false,
        VpnStartupProgress(m_parameters, defaultRouteStep, ProgressState::PROGRESSING), false,
        QStringLiteral("Default route could not be found."), QString());
    // Tests the flag and not the wait's result: if the abort and the route arrive during the same
    // poll, waitLoop() returns true, yet the attempt still ends.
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
    // A skip sent during an earlier step would otherwise end this wait at its first poll.
    m_skipped = false;
    // Declared before the refresh object and so destroyed after it, which keeps the reference in
    // the slot valid for as long as the signal can come.
    bool finished = false;
    LocalDnsJsonRefresh refresh(m_parameters->remoteHosts(), m_os.getNameServers(), false);
    connect(
        &refresh, &LocalDnsJsonRefresh::dnslookupfinished, this, [&finished] { finished = true; },
        Qt::DirectConnection);
    // The name servers stay reachable past the black-hole routes meanwhile.
    m_os.protectRoutesToDns();
    // Started only after the slot is connected and the routes to the name servers are in place, as
    // the queries depend on both.
    refresh.start();
    qDebug() << "Waiting while looking up hostname...";
    waitLoop([&finished] { return finished; }, true, true,
        VpnStartupProgress(m_parameters, hostnameStep, ProgressState::PROGRESSING_SKIPPABLE), true,
        QStringLiteral("Hostname could not be resolved."),
        QStringLiteral("You can skip this step clicking on \"Continue\" and try to connect using "
                       "the DNS cache."));
    // Sits ahead of the outcome tests so that a skip, an abort and a normal end all take the
    // routes away again.
    m_os.removeRoutesToDns();
    // A skip is a decision to go on, hence true. The flag is cleared so that the request is used
    // up by this step.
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

// All conditions must hold. A dedicated IP reached over OpenVPN, for example, gives false: start()
// then leaves out the key step and the attempt guard does not allow HTTPS.
bool VpnStartupImpl::wantsWireGuardKeyRefresh()
{
    const KelvoranServerSite site = m_parameters->serverSite();
    return m_settings.hasLoginCredentials() && m_settings.hasSecurityToken()
        && m_parameters->tunnelType()->name() == TunnelType::wireGuard()->name()
        && site.isDedicatedIp() && site.isServerManaged() && site.hasWireGuardKeyData()
        && m_settings.refreshWireGuardPriKeyBeforeConnecting();
}

// Only an abort makes this false. A skip, a refused request and a new key all let the attempt
// continue, the first two with the key that is already stored.
bool VpnStartupImpl::refreshWireGuardPrivateKeyBeforeConnecting()
{
    sendProgress(wireGuardKeyStep, ProgressState::ONGOING_SKIPPABLE);
    m_skipped = false;
    // The callbacks write to these locals by reference. They come before the request object in the
    // function, so they are destroyed after it.
    bool failed = false;
    QString failureReason;
    bool done = false;
    WireGuardKeyRequest request;
    request.username = m_settings.loginUsername();
    request.dedicatedIp = m_parameters->serverSite().dedicatedIp();
    request.securityToken = m_settings.securityToken();
    // The key is stored before done is set, so once the wait ends by success, m_parameters is
    // already up to date.
    request.received = [this, &done](const QString &key) {
        refreshWireGuardKeyReceived(key);
        done = true;
    };
    request.failed = [&failed, &failureReason, &done](const QString &reason) {
        failed = true;
        failureReason = reason;
        done = true;
    };
    // Answers after the wait reach nothing: the request goes with it.
    const std::unique_ptr<QObject> refresher = m_keyRequester(request);
    qDebug() << "Waiting while refreshing WireGuard Private key from server...";
    waitLoop([&done] { return done; }, true, true,
        VpnStartupProgress(m_parameters, wireGuardKeyStep, ProgressState::PROGRESSING_SKIPPABLE),
        true, QStringLiteral("WireGuard key could not be refreshed."),
        QStringLiteral("You can skip this step clicking on \"Continue\" and try to connect using "
                       "the saved WireGuard key. If you are not able to connect to this server, "
                       "try to connect to another server and the WireGuard key will be refreshed "
                       "automatically."));
    if (m_skipped) {
        sendProgress(wireGuardKeyStep, ProgressState::SKIPPED);
        qDebug() << "Operation skipped before WireGuard key was refreshed";
        m_skipped = false;
        return true;
    }
    if (m_aborted) {
        sendProgress(wireGuardKeyStep, ProgressState::FAILED);
        qDebug() << "Connection aborted before WireGuard key was refreshed";
        return false;
    }
    if (failed) {
        // The connection uses the key already stored.
        sendProgress(wireGuardKeyStep, ProgressState::FAILED);
        qDebug() << "WireGuard key could not be refreshed.";
        // Without a reason the frontends get only the FAILED progress state and no separate error
        // message.
        if (!failureReason.isEmpty())
            m_frontend.error(VpnFrontendErrorMessage::createError(m_parameters,
                QStringLiteral("WireGuard key could not be refreshed."), failureReason));
        return true;
    }
    sendProgress(wireGuardKeyStep, ProgressState::SUCCESS);
    qDebug() << "WireGuard key refreshed correctly";
    return true;
}

// Saves the key in the settings first and then reads the records back, so the connection uses what
// was stored and not the local copy. The record is found by site id; if none matches, m_parameters
// keeps its present site.
void VpnStartupImpl::refreshWireGuardKeyReceived(const QString &key)
{
    KelvoranServerSite site = m_parameters->serverSite();
    site.setWireGuardKeyData(key.toLocal8Bit());
    setDedicatedIpWireGuardPrivateKey(m_settings, site);
    // The connection goes on with the stored record, which carries the key.
    for (const KelvoranServerSite &stored : dedicatedIps(m_settings)) {
        if (stored.serverSiteId() == site.serverSiteId()) {
            m_parameters->assign(stored);
            return;
        }
    }
}
