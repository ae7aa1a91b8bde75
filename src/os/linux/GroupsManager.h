#pragma once

#include "os/linux/CommandRunner.h"
#include "os/linux/ToolLocator.h"

#include <QSharedPointer>
#include <QString>
#include <QStringList>

// Membership of the invoking user in the application's system group, which
// a program started at login needs. id runs as the user, usermod as root.
// Made for one operation.
class GroupsManager {
public:
    // Finds usermod and id at the first of their candidate paths; throws
    // GroupsManagerFailed when either is missing.
    // groupadd is looked for only when the group must be made.
    explicit GroupsManager(
        const QStringList &usermodCandidates = ToolLocator::candidates(QStringLiteral("usermod")),
        const QStringList &idCandidates = ToolLocator::candidates(QStringLiteral("id")),
        const QStringList &groupaddCandidates
        = ToolLocator::candidates(QStringLiteral("groupadd")));

    static QString groupName();
    QString userName() const;
    bool isUserInGroup() const;
    // Makes the group, a system group, when it does not exist yet. Throws
    // GroupsManagerFailed with the tools' error text when either fails.
    void addUserToGroup();

    // Whether the output of "id -G -n" names the group.
    static bool listsGroup(const QByteArray &idOutput, const QString &group);

private:
    // Runs id as the user and answers its trimmed output up to the first NUL.
    QByteArray runId(const QStringList &arguments) const;

    void createGroup() const;

    QSharedPointer<CommandRunner> m_usermodRunner;
    QString m_idPath;
    QStringList m_groupaddCandidates;
};
