#pragma once

#include "protection/IpTablesRestoreSession.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Gathers the removals of the firewall guards that go together (those a
// connection replaced, or all of them when it ends) into one restore batch
// per program for as long as it lives: the tool then waits for the kernel
// once, however many guards the batch takes out. A refused batch changes
// nothing, so each removal then goes as it would have on its own. While one
// lives, a second one adds to it.
class IpTablesRemovalBatch {
public:
    IpTablesRemovalBatch();
    // Applies what was gathered.
    ~IpTablesRemovalBatch();
    IpTablesRemovalBatch(const IpTablesRemovalBatch &) = delete;
    IpTablesRemovalBatch &operator=(const IpTablesRemovalBatch &) = delete;

    // The removals of one guard for one program go into the open batch, or
    // at once through alone when none is open. alone is what the removal
    // does by itself, also after a refused batch.
    static void remove(
        const QString &program, const QList<QStringList> &commands, std::function<void()> alone);

private:
    struct Removal {
        QString program;
        QList<QStringList> commands;
        std::function<void()> alone;
    };

    void apply() const;

    // Its batch goes after the guards, and with it their restore tools.
    IpTablesRestoreSession::Hold m_restoreTools;
    bool m_gathers;
    QList<Removal> m_removals;
};
