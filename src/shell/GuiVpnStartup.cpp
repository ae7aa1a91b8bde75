/*
 * Sends connection requests to the backend and turns a start-up result into running, given up or
 * one more request. startVpn leaves the preferences it sent in a process-wide slot, so that
 * another instance can handle the result; a retry takes them from there and empties the slot.
 * Questions to the user run as modal boxes before anything is sent again.
 */
#include "shell/GuiVpnStartup.h"

#include "gui/MessageBoxBuilder.h"
#include "gui/NullEventMessageCloser.h"
#include "gui/ProviderWebPage.h"
#include "messaging/StartVpnMessage.h"
#include "messaging/VpnBackend.h"
#include "messaging/VpnStartupResult.h"
#include "model/ConnectionPreferences.h"
#include "model/NullConnectionPreferences.h"
#include "model/ServerSiteDetails.h"
#include "os/OsAbstraction.h"
#include "serverlist/ConnectionParameters.h"
#include "settings/Settings.h"

#include <QDebug>
#include <QDesktopServices>
#include <utility>

namespace {

// The preferences of the last request sent from this process: a retry must
// carry the user's choice, while the result only holds the backend's parameters.
QSharedPointer<ConnectionPreferences> &lastSentPreferences()
{
    // Created on first use and shared by all instances. The reference lets callers fill or empty
    // the slot in place; nothing locks it, so its users must stay on one thread.
    static QSharedPointer<ConnectionPreferences> preferences;
    return preferences;
}

QSharedPointer<EventMessageCloser> noCloser()
{
    return QSharedPointer<NullEventMessageCloser>::create();
}

} // namespace

GuiVpnStartup::GuiVpnStartup(VpnBackend *backend, Settings *settings, OsAbstraction *os)
    : m_backend(backend), m_settings(settings), m_os(os)
{
}

void GuiVpnStartup::startVpn(const QSharedPointer<ConnectionPreferences> &preferences,
    const QString &username, const QString &password, bool savePassword)
{
    // A null choice is replaced here because the next step calls a method on it.
    const QSharedPointer<ConnectionPreferences> choice
        = preferences ? preferences : makeNullConnectionPreferences();
    choice->loadSiteSettings(*m_settings);
    // Stored before sending, so the slot is filled even if a result arrives while the send is
    // running. It shares the caller's object, so later changes to that object would show in a
    // retry.
    lastSentPreferences() = choice;
    m_backend->startVpn(StartVpnMessage(choice, username, password, savePassword));
}

bool GuiVpnStartup::handleStartupResult(QWidget *parent, const VpnStartupResult &result,
    const QString &username, const QString &password, bool savePassword)
{
    switch (result.resultType()) {
    case ResultType::RUNNING:
        return true;
    case ResultType::ABORTED:
        return false;
    case ResultType::TRY_AGAIN:
        break;
    default:
        qDebug() << "Warning: unknown VpnStartupResult Type";
        return false;
    }

    // A yes to the routing question does not resend yet: another problem reported in the same
    // result still ends the attempt below.
    bool skipRoutingCheck = false;
    if (result.isRoutingTableManagerProgramCheckFailed()) {
        if (!askToSkipRoutingCheck(parent))
            return false;
        skipRoutingCheck = true;
    }
    if (result.isTunTapProblemDetected())
        return false;
    if (result.isWireGuardProblemDetected()) {
        showWireGuardMissing(parent);
        return false;
    }
    if (result.isMacAccessibilityFailed() || result.isMacFirewallAlreadyActive())
        return false;
    return resend(result, username, password, savePassword, skipRoutingCheck);
}

bool GuiVpnStartup::askToSkipRoutingCheck(QWidget *parent) const
{
    const int answer = MessageBoxBuilder::exec(parent,
        "Problem detected: the program " + m_os->routingTableManagerProgram()
            + " failed a simple test. Do you want to try to connect anyway?",
        QMessageBox::Yes | QMessageBox::No, 3,
        "The connection could not start properly and/or leaks are possible.",
        "Network configuration problem detected", QMessageBox::No, 0, noCloser());
    // Closing the box or any answer other than Yes ends the attempt.
    return answer == QMessageBox::Yes;
}

void GuiVpnStartup::showWireGuardMissing(QWidget *parent) const
{
    const QSharedPointer<KelvoranMessageBox> box = MessageBoxBuilder::createMessageBox(parent,
        QString(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, 4, QString(),
        QString(), 0, 0, noCloser());
    const QUrl page = providerWebPage(ProviderPage::WireGuardInstall);
    qDebug() << "WireGuard is not installed. Please install from " + page.toString() + "\n";
    box->setText("WireGuard is not installed\nPlease install from " + page.toString()
        + "\nClick Yes to open url");
    if (box->exec() == QMessageBox::Yes)
        QDesktopServices::openUrl(page);
}

bool GuiVpnStartup::resend(const VpnStartupResult &result, const QString &username,
    const QString &password, bool savePassword, bool skipRoutingCheck)
{
    // The exchange empties the slot even if the check below fails, and the resend does not fill it
    // again. One startVpn therefore allows at most one retry: a second TRY_AGAIN finds null and
    // ends the attempt.
    const QSharedPointer<ConnectionPreferences> preferences
        = std::exchange(lastSentPreferences(), {});
    const QString siteId = result.parameters()->serverSite().serverSiteId();
    // The slot holds only the latest choice, so a result for a different site must not be answered
    // with it.
    if (!preferences || preferences->serverSiteDetails().serverSiteId() != siteId) {
        qDebug() << "No start request of this program for the site" << siteId << "to try again";
        return false;
    }
    m_backend->startVpn(
        StartVpnMessage(preferences, username, password, savePassword, skipRoutingCheck));
    return true;
}
