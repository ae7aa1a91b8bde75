/*
 * Finds out whether the user belongs to the application's group and adds them to it. Questions go
 * to id, run through runId as the user; changes go to usermod and groupadd, run through
 * CommandRunner. The constructor requires usermod and id, so a finished object has both paths,
 * while the groupadd candidates are only stored until createGroup needs them. Failures of the
 * changing tools surface as GroupsManagerFailed.
 */
#include "os/linux/GroupsManager.h"

#include "os/linux/GroupsManagerFailed.h"
#include "os/linux/UserChildProcess.h"

#include <QCoreApplication>
#include <grp.h>

namespace {

const int usermodTimeoutMs = 10000;
const int idTimeoutMs = 30000;

} // namespace

GroupsManager::GroupsManager(const QStringList &usermodCandidates, const QStringList &idCandidates,
    const QStringList &groupaddCandidates)
    : m_groupaddCandidates(groupaddCandidates)
{
    const QString usermodPath = ToolLocator::firstExisting(usermodCandidates);
    if (usermodPath.isEmpty())
        throw GroupsManagerFailed(QStringLiteral("usermod command not found"));
    m_usermodRunner
        = QSharedPointer<CommandRunner>::create(usermodPath, usermodTimeoutMs, usermodTimeoutMs);
    m_idPath = ToolLocator::firstExisting(idCandidates);
    if (m_idPath.isEmpty())
        throw GroupsManagerFailed(QStringLiteral("id command not found"));
}

QString GroupsManager::groupName()
{
    // An application named "MyApp" gets the group "myapp". The name must be set on
    // QCoreApplication before this is asked.
    return QCoreApplication::applicationName().toLower();
}

QString GroupsManager::userName() const
{
    return QString::fromLatin1(runId({ QStringLiteral("-u"), QStringLiteral("-n") }));
}

bool GroupsManager::isUserInGroup() const
{
    // Given a user name, id reads the group database instead of the groups of the running session,
    // so a membership just added shows before the next login.
    return listsGroup(
        runId({ QStringLiteral("-G"), QStringLiteral("-n"), userName() }), groupName());
}

void GroupsManager::addUserToGroup()
{
    // usermod cannot add anyone to a group that the installation did not make.
    if (!::getgrnam(groupName().toLocal8Bit().constData()))
        createGroup();
    // Without -a, usermod -G would replace the user's other supplementary groups instead of adding
    // to them.
    m_usermodRunner->run({ QStringLiteral("-a"), QStringLiteral("-G"), groupName(), userName() });
    if (m_usermodRunner->succeeded())
        return;
    const QString error = m_usermodRunner->standardError().trimmed();
    // The tool's own words are preferred; a silent failure with code 6 reads "usermod failed with
    // exit code 6".
    throw GroupsManagerFailed(error.isEmpty()
            ? QStringLiteral("usermod failed with exit code %1").arg(m_usermodRunner->exitCode())
            : error);
}

void GroupsManager::createGroup() const
{
    // Starts both error texts below, for example "the group myapp does not exist and groupadd
    // command not found".
    const QString missing = QStringLiteral("the group %1 does not exist and ").arg(groupName());
    const QString groupadd = ToolLocator::firstExisting(m_groupaddCandidates);
    if (groupadd.isEmpty())
        throw GroupsManagerFailed(missing + QStringLiteral("groupadd command not found"));
    CommandRunner runner(groupadd, usermodTimeoutMs, usermodTimeoutMs);
    runner.run({ QStringLiteral("--system"), groupName() });
    if (runner.succeeded())
        return;
    const QString error = runner.standardError().trimmed();
    throw GroupsManagerFailed(missing + QStringLiteral("could not be made: ")
        + (error.isEmpty()
                ? QStringLiteral("groupadd failed with exit code %1").arg(runner.exitCode())
                : error));
}

bool GroupsManager::listsGroup(const QByteArray &idOutput, const QString &group)
{
    // Whole names are compared: "openvpn users" does not contain the group "vpn". The output must
    // come trimmed, as runId gives it, or a newline would cling to the last name.
    return QString::fromLatin1(idOutput).split(QLatin1Char(' ')).contains(group);
}

QByteArray GroupsManager::runId(const QStringList &arguments) const
{
    UserChildProcess process;
    process.start(m_idPath, arguments);
    // The wait's result is not used: when id prints nothing the answer is empty, which listsGroup
    // reads as no membership.
    process.waitForFinished(idTimeoutMs);
    const QByteArray output = process.readAllStandardOutput().trimmed();
    const int nul = output.indexOf('\0');
    return nul < 0 ? output : output.left(nul);
}
