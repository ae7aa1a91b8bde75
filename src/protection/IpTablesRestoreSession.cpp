/*
 * Keeps restore tools running between batches and feeds them through their standard input. Holds
 * are counted, and the running tools are kept in a map by restorer. apply() takes a tool from the
 * map or starts one, sends the batch with a listing request behind it, and reads the listing as
 * proof of success. A tool that fails, or that no hold keeps, leaves the map and is ended.
 */
#include "protection/IpTablesRestoreSession.h"

#include "os/linux/CommandRunner.h"
#include "os/linux/RootToolProcess.h"
#include "os/linux/ToolLocator.h"

#include <QDebug>
#include <QHash>
#include <QRegularExpression>

#include <memory>

namespace {

const int endWaitMs = 5000;

int holds = 0;

QHash<QString, std::shared_ptr<RootToolProcess>> &tools()
{
    static QHash<QString, std::shared_ptr<RootToolProcess>> running;
    return running;
}

const QStringList arguments { "--noflush", "-w", "30" };

QString command(const QString &restorer)
{
    return restorer + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
}

// The tool writes to a pipe; line buffering makes each listing line leave
// it at once instead of when the buffer fills.
std::shared_ptr<RootToolProcess> start(const QString &restorer, QString *failure)
{
    qDebug() << "Starting " << command(restorer) + QStringLiteral(", reading on");
    const QString lineBuffered = ToolLocator::find(QStringLiteral("stdbuf"));
    auto tool = std::make_shared<RootToolProcess>();
    if (lineBuffered.isEmpty()
        || !tool->start(lineBuffered, QStringList { "-oL", restorer } + arguments)) {
        *failure = command(restorer) + QStringLiteral(": it could not be started");
        return nullptr;
    }
    return tool;
}

void end(const QString &restorer, RootToolProcess &tool)
{
    // The tool ends at the end of its input.
    if (!tool.finish(QByteArray(), endWaitMs))
        tool.kill(endWaitMs);
    qDebug() << restorer << " === exit code: " << tool.exitCode()
             << ", exit status: " << tool.exitStatus() << " ===";
}

// A whole policy line of OUTPUT: the listing after the batch has begun.
bool listed(const QByteArray &output)
{
    // Asks for the closing newline, so a line that has only partly arrived does not count: "-P
    // OUTPUT ACC" fails, "-P OUTPUT ACCEPT" with its newline matches.
    static const QRegularExpression policy(QStringLiteral("(^|\\n)-P OUTPUT [^\\n]*\\n"));
    return policy.match(QString::fromUtf8(output)).hasMatch();
}

} // namespace

IpTablesRestoreSession::Hold::Hold()
{
    ++holds;
}

IpTablesRestoreSession::Hold::~Hold()
{
    if (--holds > 0)
        return;
    // The copy shares ownership, so the tools outlive the clearing of the map and can be ended one
    // by one.
    const auto ending = tools();
    tools().clear();
    for (auto tool = ending.cbegin(); tool != ending.cend(); ++tool)
        end(tool.key(), *tool.value());
}

bool IpTablesRestoreSession::apply(
    const QString &restorer, const QByteArray &batch, int timeoutMs, QString *failure)
{
    std::shared_ptr<RootToolProcess> tool = tools().value(restorer);
    // One that ended between batches (killed, say) is started afresh.
    if (tool && tool->hasEnded())
        tool.reset();
    if (!tool) {
        tool = start(restorer, failure);
        if (!tool)
            return false;
        tools().insert(restorer, tool);
    }
    CommandRunner::logStream(restorer, QStringLiteral("stdin"), batch);
    // listed() accepts any whole policy line, so one left from the previous batch must not pass as
    // the answer to this one.
    tool->dropWholeLines();
    // The tool works through its input in order, so the listing can appear only after the batch's
    // own COMMIT. It has a filter section of its own, whatever table the batch changed.
    const bool answered
        = tool->exchange(batch + "*filter\n-S OUTPUT\nCOMMIT\n", listed, timeoutMs);
    // With no hold the tool serves this one batch and is ended below, even after success.
    if (answered && holds > 0)
        return true;
    tools().remove(restorer);
    if (!answered) {
        // Asked before the kill, since afterwards a tool that hung looks like one that ended by
        // itself.
        const bool timedOut = tool->isRunning();
        tool->kill(endWaitMs);
        CommandRunner::logStream(restorer, QStringLiteral("stderr"), tool->standardError());
        QString reason = QString::fromUtf8(tool->standardError()).trimmed();
        if (reason.isEmpty() && timedOut)
            reason = QStringLiteral("it did not answer in time");
        else if (reason.isEmpty())
            reason = QStringLiteral("exit code %1").arg(tool->exitCode());
        *failure = command(restorer) + QStringLiteral(": ") + reason;
    }
    end(restorer, *tool);
    return answered;
}
