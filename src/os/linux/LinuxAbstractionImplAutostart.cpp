/*
 * Switches autostart on and off through AutostartFile and handles the group membership that goes
 * with it through GroupsManager. Methods that need a helper build it afresh from m_options, so no
 * helper outlives a call. Group failures arrive as GroupsManagerFailed and file failures as a
 * false result; both leave as errorMessage signals. Enabling does not look at the membership, so a
 * caller has to go through the precondition methods itself.
 */
#include "os/linux/LinuxAbstractionImpl.h"

#include "os/linux/AutostartFile.h"
#include "os/linux/GroupsManager.h"
#include "os/linux/GroupsManagerFailed.h"

#include <QDebug>

namespace {

const QString enablingTitle = QStringLiteral("Error enabling Autostart option");

} // namespace

bool LinuxAbstractionImpl::isAutostartSupported()
{
    return true;
}

bool LinuxAbstractionImpl::autostartRequiresPreconditions()
{
    try {
        return !GroupsManager(m_options.usermodCandidates, m_options.idCandidates).isUserInGroup();
    } catch (const GroupsManagerFailed &failure) {
        reportGroupsFailure(failure.message());
        // The same answer as for a user already in the group: only the signal sent just before
        // tells a failed check apart.
        return false;
    }
}

QString LinuxAbstractionImpl::autostartPreconditionsQuestion()
{
    try {
        const GroupsManager groups(m_options.usermodCandidates, m_options.idCandidates);
        return QStringLiteral("In order to work correctly, the current user ") + groups.userName()
            + QStringLiteral(" should be added to ") + GroupsManager::groupName()
            + QStringLiteral(" group. Do you want to add the user to the group now?");
    } catch (const GroupsManagerFailed &failure) {
        reportGroupsFailure(failure.message());
        // Empty only after a failure, since the question built above always has text.
        return QString();
    }
}

void LinuxAbstractionImpl::executeAutostartPreconditions()
{
    try {
        // The groupadd candidates are passed only here; the two queries above do without them.
        GroupsManager groups(
            m_options.usermodCandidates, m_options.idCandidates, m_options.groupaddCandidates);
        qDebug() << "Add current user to group " << GroupsManager::groupName();
        groups.addUserToGroup();
    } catch (const GroupsManagerFailed &failure) {
        reportGroupsFailure(failure.message());
    }
}

void LinuxAbstractionImpl::reportGroupsFailure(const QString &failure)
{
    emit errorMessage(enablingTitle,
        QStringLiteral("Warning: Error while applying Auto Start on Boot option: ") + failure);
}

void LinuxAbstractionImpl::enableAutostart()
{
    const AutostartFile file(m_options.autostartSourceDirectory);
    if (file.install())
        return;
    // Looked at only once install() has failed, to choose the message: a missing source entry, or
    // else a write error in the target directory.
    if (!file.hasSource()) {
        emit errorMessage(enablingTitle,
            QStringLiteral("The start-up entry ") + file.sourcePath()
                + QStringLiteral(" is missing: the installation is incomplete."));
        return;
    }
    emit errorMessage(enablingTitle,
        QStringLiteral("Error writing in ") + file.directoryPath() + QStringLiteral(" directory."));
}

void LinuxAbstractionImpl::disableAutostart()
{
    const AutostartFile file(m_options.autostartSourceDirectory);
    if (!file.uninstall())
        emit errorMessage(QStringLiteral("Error disabling Autostart option"),
            QStringLiteral("Error cleaning ") + file.directoryPath()
                + QStringLiteral(" directory."));
}

bool LinuxAbstractionImpl::isAutostartEnabled()
{
    return AutostartFile(m_options.autostartSourceDirectory).isInstalled();
}
