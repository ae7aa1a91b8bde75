/*
 * Collects firewall removals while a batch object lives and carries them out in its destructor.
 * The first object alive becomes the collector through a pointer shared by the file; later ones
 * only leave their removals to it. Each program gets one combined restore, with the separate
 * removals as the way out.
 */
#include "protection/IpTablesRemovalBatch.h"

#include "protection/IpTablesCommand.h"

#include <QDebug>

namespace {

// Not locked, so batches and removals must stay on one thread.
IpTablesRemovalBatch *gathering = nullptr;

} // namespace

IpTablesRemovalBatch::IpTablesRemovalBatch() : m_gathers(!gathering)
{
    if (m_gathers)
        gathering = this;
}

IpTablesRemovalBatch::~IpTablesRemovalBatch()
{
    if (!m_gathers)
        return;
    // Cleared before applying: a removal that calls remove() again then runs at once instead of
    // growing the list being walked.
    gathering = nullptr;
    apply();
}

void IpTablesRemovalBatch::remove(
    const QString &program, const QList<QStringList> &commands, std::function<void()> alone)
{
    if (gathering)
        gathering->m_removals.append({ program, commands, std::move(alone) });
    else
        alone();
}

void IpTablesRemovalBatch::apply() const
{
    QStringList programs;
    for (const Removal &removal : m_removals) {
        if (!programs.contains(removal.program))
            programs.append(removal.program);
    }
    for (const QString &program : qAsConst(programs)) {
        QList<QStringList> batch;
        int removals = 0;
        for (const Removal &removal : m_removals) {
            if (removal.program == program) {
                batch += removal.commands;
                ++removals;
            }
        }
        // One removal goes as it would alone, which tries the same batch.
        QString failure;
        if (removals > 1 && IpTablesCommand::restore(program, batch, &failure))
            continue;
        if (removals > 1)
            qDebug().noquote() << "Firewall removals refused together, each on its own: " + failure;
        for (const Removal &removal : m_removals) {
            if (removal.program == program)
                removal.alone();
        }
    }
}
