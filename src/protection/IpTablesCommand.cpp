/*
 * Runs iptables and ip6tables, either one command per process or as a batch for the restore tool.
 * Single runs go through CommandRunner; batches are lists of tokens, checked one by one and joined
 * into the restore format. Removal comes in both forms: a batch takes jumps and chains away
 * together, while the one-by-one methods consult the rules and accept that something is already
 * gone. Jumps have to go before their chains, because iptables refuses to delete a chain that is
 * still jumped to.
 */
#include "protection/IpTablesCommand.h"

#include "os/linux/CommandRunner.h"
#include "os/linux/ToolLocator.h"
#include "protection/IpTablesNotFound.h"
#include "protection/IpTablesRestoreSession.h"

#include <QDebug>
#include <QHash>
#include <QPair>
#include <algorithm>

namespace {

QString failureText(
    const QString &program, const QStringList &arguments, const CommandRunner &runner)
{
    QString reason = runner.standardError().trimmed();
    if (reason.isEmpty()) {
        // An exit code says something only after a normal end, so a killed run is described in
        // words instead.
        reason = runner.exitStatus() == QProcess::NormalExit
            ? QStringLiteral("exit code %1").arg(runner.exitCode())
            : QStringLiteral("it did not run to its end");
    }
    return program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
        + reason;
}

// Only a normal end with a non-zero code is an answer: a check killed after
// its time-out or by a signal may even report exit code 0.
enum class Answer { Yes, No, Unknown };

// The callers count Unknown as a failure, not as proof that a rule or chain is gone.
Answer ask(const QString &program, const QStringList &arguments)
{
    CommandRunner runner(
        program, IpTablesCommand::startTimeoutMs, IpTablesCommand::finishTimeoutMs);
    runner.run(arguments);
    if (runner.succeeded())
        return Answer::Yes;
    return runner.exitStatus() == QProcess::NormalExit && runner.exitCode() != 0 ? Answer::No
                                                                                 : Answer::Unknown;
}

// The restore format splits lines at blanks and reads quotes and
// backslashes; a rule token holding one would change the rule.
bool fitsBatch(const QString &token)
{
    // An empty token is refused too: joined with blanks it would vanish from the line, and an
    // option before it would take the next token as its value.
    return !token.isEmpty() && std::none_of(token.cbegin(), token.cend(), [](QChar character) {
        return character.isSpace() || character == QLatin1Char('"')
            || character == QLatin1Char('\'') || character == QLatin1Char('\\')
            || character.category() == QChar::Other_Control;
    });
}

// The tokens of one line of "-S": blanks split them, except inside double
// quotes (a comment), where a backslash takes the next character as it is.
QStringList listingTokens(const QString &line)
{
    // The line -A X --comment "a \"b\" c" gives four tokens, the last being a "b" c without its
    // outer quotes.
    QStringList tokens;
    QString token;
    bool quoted = false;
    bool inToken = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar character = line.at(i);
        if (quoted && character == QLatin1Char('\\') && i + 1 < line.size()) {
            token += line.at(++i);
        } else if (character == QLatin1Char('"')) {
            quoted = !quoted;
            // Set at the quote itself, so that "" still yields an empty token instead of none.
            inToken = true;
        } else if (!quoted && character.isSpace()) {
            if (inToken)
                tokens.append(token);
            token.clear();
            inToken = false;
        } else {
            token += character;
            inToken = true;
        }
    }
    if (inToken)
        tokens.append(token);
    return tokens;
}

// The chain and position ("-D" takes both) of the last rule in the listing
// that jumps or goes to one of the chains; an empty chain when none does.
QPair<QString, int> lastJumpTo(const QString &listing, const QStringList &chains)
{
    QPair<QString, int> last;
    QHash<QString, int> positions;
    for (const QString &line : listing.split(QLatin1Char('\n'))) {
        const QStringList tokens = listingTokens(line);
        // Chain and policy lines ("-N", "-P") are skipped, as they hold no position in a chain.
        if (tokens.size() < 2 || tokens.first() != QLatin1String("-A"))
            continue;
        // Counts rules for each chain from 1, as "-D" does. With -A INPUT -j A, -A OUTPUT -j C, -A
        // INPUT -j B in the listing, a search for B gives INPUT and 2.
        const int position = ++positions[tokens.at(1)];
        // Starts behind the chain's name and leaves room for a target. A quoted comment is a
        // single token, so a "-j" inside its text is not taken for a jump.
        for (int i = 2; i + 1 < tokens.size(); ++i) {
            const bool jump
                = tokens.at(i) == QLatin1String("-j") || tokens.at(i) == QLatin1String("-g");
            if (jump && chains.contains(tokens.at(i + 1)))
                last = qMakePair(tokens.at(1), position);
        }
    }
    return last;
}

// The arguments of a command on the table: only a table other than the
// guards' usual one is named, so their commands read as they always did.
QStringList inTable(const QString &table, const QStringList &arguments)
{
    if (table == IpTablesCommand::filterTable())
        return arguments;
    return QStringList { QStringLiteral("-t"), table } + arguments;
}

// The restore tool refuses "-w" in its lines; it waits for the lock itself.
QStringList withoutWait(QStringList rule)
{
    const int wait = rule.indexOf(QStringLiteral("-w"));
    // The token after "-w" is taken for its seconds, so a rule must give a number or end there;
    // qMin covers the latter. -D INPUT -w 30 -j A becomes -D INPUT -j A.
    if (wait >= 0)
        rule.erase(rule.begin() + wait, rule.begin() + qMin(wait + 2, rule.size()));
    return rule;
}

} // namespace

QStringList IpTablesCommand::iptablesCandidates()
{
    return { QStringLiteral("/sbin/iptables"), QStringLiteral("/bin/iptables") };
}

QStringList IpTablesCommand::ip6tablesCandidates()
{
    return { QStringLiteral("/sbin/ip6tables"), QStringLiteral("/bin/ip6tables") };
}

QString IpTablesCommand::locate(const QStringList &candidates)
{
    const QString program = ToolLocator::firstExisting(candidates);
    // Throwing here means that callers do not have to deal with an empty program path.
    if (program.isEmpty())
        throw IpTablesNotFound();
    return program;
}

bool IpTablesCommand::run(const QString &program, const QStringList &arguments, QString *failure)
{
    CommandRunner runner(program, startTimeoutMs, finishTimeoutMs);
    runner.run(arguments);
    // The failure text is optional here, whereas listChains() and restore() write to theirs
    // unchecked and need a real string.
    if (!runner.succeeded() && failure)
        *failure = failureText(program, arguments, runner);
    return runner.succeeded();
}

bool IpTablesCommand::listChains(
    const QString &program, QStringList *chains, QString *failure, const QString &table)
{
    // With "-w 30" the tool waits up to 30 seconds for the lock that another iptables run may
    // hold.
    const QStringList arguments = inTable(table, { "-S", "-w", "30" });
    CommandRunner runner(program, startTimeoutMs, finishTimeoutMs);
    runner.run(arguments);
    if (!runner.succeeded()) {
        *failure = failureText(program, arguments, runner);
        return false;
    }
    // Only user-defined chains are listed as "-N name"; built-in ones appear as "-P" lines and are
    // not reported. Names are added to what the caller's list already holds.
    const QLatin1String newChain("-N ");
    for (const QString &line : runner.standardOutput().split(QLatin1Char('\n'))) {
        if (line.startsWith(newChain))
            chains->append(line.mid(newChain.size()).trimmed());
    }
    return true;
}

QStringList IpTablesCommand::holdingAnyChain(const QStringList &programs, const QStringList &chains)
{
    QStringList holding;
    for (const QString &program : programs) {
        QStringList existing;
        QString failure;
        // A program whose chains cannot be listed counts as holding one, so an unknown state is
        // not mistaken for an empty one.
        if (!listChains(program, &existing, &failure)
            || std::any_of(chains.cbegin(), chains.cend(),
                [&existing](const QString &chain) { return existing.contains(chain); }))
            holding.append(program);
    }
    return holding;
}

bool IpTablesCommand::restore(const QString &program, const QList<QStringList> &commands,
    QString *failure, const QString &table)
{
    // The batch names its table first, even the filter table, and takes effect at COMMIT as a
    // whole. One deletion reads *filter, -D INPUT -j A, COMMIT, each on its own line.
    QByteArray batch = '*' + table.toUtf8() + '\n';
    for (const QStringList &listed : commands) {
        const QStringList command = withoutWait(listed);
        for (const QString &token : command) {
            // Checked while the batch is still being built, so an unfit token means that the tool
            // is not started and no rule changes.
            if (!fitsBatch(token)) {
                *failure = program + QStringLiteral(": a rule cannot hold \"") + token
                    + QLatin1Char('"');
                return false;
            }
        }
        batch += command.join(QLatin1Char(' ')).toUtf8() + '\n';
    }
    batch += "COMMIT\n";
    // The restore tool is expected beside the program: /sbin/iptables leads to
    // /sbin/iptables-restore.
    return IpTablesRestoreSession::apply(
        program + QStringLiteral("-restore"), batch, finishTimeoutMs, failure);
}

bool IpTablesCommand::deleteOneCopy(
    const QString &program, const QStringList &rule, const QString &table)
{
    QString failure;
    // The rule may be a full specification, as from deleteEveryCopy(), or a chain and position, as
    // from deleteJumpsTo(); "-D" takes either and removes one rule.
    if (run(program, inTable(table, QStringList { QStringLiteral("-D") } + rule), &failure))
        return true;
    qWarning().noquote() << "Could not delete the firewall rule " + failure;
    return false;
}

bool IpTablesCommand::deleteEveryCopy(const QString &program, const QStringList &rule)
{
    // The same rule can be in a chain several times and "-D" removes one, so check and deletion
    // alternate. Two copies run as Yes, delete, Yes, delete, No, which returns true.
    for (int deleted = 0; deleted < maximumCopies; ++deleted) {
        const Answer found = ask(program, QStringList { QStringLiteral("-C") } + rule);
        if (found != Answer::Yes)
            return found == Answer::No;
        if (!deleteOneCopy(program, rule))
            return false;
    }
    qWarning().noquote() << "Stopped deleting the firewall rule" << program
                         << rule.join(QLatin1Char(' ')) << "after" << maximumCopies << "copies";
    return false;
}

// Finds rules by where they lead, not by their full text, so jumps with other matches than the
// caller would write are removed too.
bool IpTablesCommand::deleteJumpsTo(
    const QString &program, const QStringList &chains, const QString &table)
{
    // One rule at a time from a fresh listing, the last first, so that no
    // position is read from a table that has changed since.
    for (int deleted = 0; deleted <= maximumCopies; ++deleted) {
        const QStringList listing = inTable(table, { "-S", "-w", "30" });
        CommandRunner runner(program, startTimeoutMs, finishTimeoutMs);
        runner.run(listing);
        if (!runner.succeeded()) {
            qWarning().noquote() << "Could not list the firewall rules "
                    + failureText(program, listing, runner);
            // A tool that answers (no such table, as without IPv6 netfilter)
            // holds no jump; the chains' own removal has the last word.
            return runner.exitStatus() == QProcess::NormalExit && runner.exitCode() != 0;
        }
        const QPair<QString, int> jump = lastJumpTo(runner.standardOutput(), chains);
        if (jump.first.isEmpty())
            return true;
        // The loop lists once more than it may delete: exactly maximumCopies jumps still end in
        // true above, and only a further one gets here.
        if (deleted == maximumCopies)
            break;
        if (!deleteOneCopy(program,
                { jump.first, QString::number(jump.second), QStringLiteral("-w"),
                    QStringLiteral("30") },
                table))
            return false;
    }
    qWarning().noquote() << "Stopped deleting the jumps to" << chains.join(QLatin1Char(' '))
                         << "after" << maximumCopies << "rules";
    return false;
}

bool IpTablesCommand::removeChain(
    const QString &program, const QString &chain, const QString &table)
{
    // "-X" refuses a chain that still has rules, hence the flush. Its result is not needed, as the
    // deletion that follows decides.
    run(program, inTable(table, { "-F", chain }));
    if (run(program, inTable(table, { "-X", chain })))
        return true;
    // A failed deletion is still a success when the chain does not exist. One that is still jumped
    // to is listed, which gives Yes and so false.
    return ask(program, inTable(table, { "-S", chain, "-w", "30" })) == Answer::No;
}

QList<QStringList> IpTablesCommand::unreferencedChainRemovals(const QStringList &chains)
{
    // Declaring a chain creates it when missing and empties it when present, so "-X" works in both
    // cases. For chain A the lines are :A - [0:0] and -X A. All declarations come first, so chains
    // that jump to each other are empty before one is deleted.
    QList<QStringList> batch;
    for (const QString &chain : chains)
        batch.append({ QLatin1Char(':') + chain, QStringLiteral("-"), QStringLiteral("[0:0]") });
    for (const QString &chain : chains)
        batch.append({ QStringLiteral("-X"), chain });
    return batch;
}

bool IpTablesCommand::removeUnreferencedChains(const QString &program, const QStringList &chains)
{
    QString failure;
    // A jump from elsewhere makes "-X" fail and the batch with it, so the chain then keeps its
    // rules.
    if (restore(program, unreferencedChainRemovals(chains), &failure))
        return true;
    qDebug().noquote() << "Firewall chains not dropped unseen: " + failure;
    return false;
}

QList<QStringList> IpTablesCommand::jumpAndChainRemovals(
    const QList<QStringList> &jumps, const QStringList &chains)
{
    // The order matters: a chain can go only when nothing jumps to it and it is empty. With the
    // jump INPUT -j A and chains A and B this gives -D INPUT -j A, -F A, -F B, -X A, -X B;
    // flushing both first also drops jumps between them.
    QList<QStringList> batch;
    for (const QStringList &jump : jumps)
        batch.append(QStringList { QStringLiteral("-D") } + jump);
    for (const QString &chain : chains)
        batch.append({ QStringLiteral("-F"), chain });
    for (const QString &chain : chains)
        batch.append({ QStringLiteral("-X"), chain });
    return batch;
}

bool IpTablesCommand::removeJumpsAndChains(const QString &program, const QList<QStringList> &jumps,
    const QStringList &chains, const QString &table)
{
    QString failure;
    // One missing jump or chain refuses the whole batch and leaves the table as it was; the caller
    // then has to start the removal rule by rule. The table is named by restore(), so the lines
    // carry no "-t".
    if (restore(program, jumpAndChainRemovals(jumps, chains), &failure, table))
        return true;
    qDebug().noquote() << "Removal batch refused, removing rule by rule: " + failure;
    return false;
}
