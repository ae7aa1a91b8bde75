/*
 * Reads and changes name servers through resolvectl and the files of systemd-resolved. Both
 * getters run the same listing and differ only in the link name the parser filters by. The setters
 * first bring the whole server list into canonical form and return before any change if that
 * fails. The link setter then runs two resolvectl commands, while the global one rewrites
 * resolved.conf, repoints /etc/resolv.conf and restarts the resolver, in that order. Effective ids
 * are raised around single file operations, not for a whole method.
 */
#include "protection/linux/SystemdResolve.h"

#include "base/AtomicFileWriter.h"
#include "base/isValidLinkName.h"
#include "os/ResolveCtlNotFound.h"
#include "os/linux/CommandRunner.h"
#include "os/linux/RootSwitch.h"
#include "os/linux/ToolLocator.h"
#include "protection/linux/canonicalNameServers.h"
#include "protection/linux/replaceWithSymLink.h"

#include <QByteArrayList>
#include <QDebug>
#include <QFile>
#include <optional>

namespace {

const QString resolvedConfPath = QStringLiteral("/etc/systemd/resolved.conf");
const QString resolvConfPath = QStringLiteral("/etc/resolv.conf");
const QString stubResolvConfPath = QStringLiteral("/run/systemd/resolve/stub-resolv.conf");

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Effective ids raised for the system calls only; the log is written as the user.
template<typename Operation> auto asRoot(Operation operation)
{
    raiseEffectiveIds();
    auto result = operation();
    lowerEffectiveIds();
    return result;
}

std::optional<QByteArray> readAsRoot(const QString &path)
{
    QFile file(path);
    // Permission is checked when the file is opened, so the read below works on the open
    // descriptor with the user's ids.
    if (!asRoot([&] { return file.open(QIODevice::ReadOnly); }))
        return std::nullopt;
    return file.readAll();
}

// The file's lines with every "DNS=" line dropped and a new one after each
// "[Resolve]" line: "DNS=" and each server followed by one blank.
QByteArray rewrittenResolvedConf(const QByteArray &old, const QStringList &nameServers)
{
    QByteArrayList lines = old.split('\n');
    // Splitting "a\nb\n" gives "a", "b" and an empty piece. Since every line gets its break back
    // below, keeping that piece would add a blank line at the end on each rewrite.
    if (old.endsWith('\n') || old.isEmpty())
        lines.removeLast();
    QByteArray dnsLine = "DNS=";
    for (const QString &server : nameServers)
        dnsLine += server.toLatin1() + ' ';
    QByteArray content;
    for (const QByteArray &line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith("DNS="))
            continue;
        content += line + '\n';
        if (trimmed.startsWith("[Resolve]"))
            content += dnsLine + '\n';
    }
    return content;
}

// Each line of "resolvectl dns" is a label, a colon and the addresses
// separated by blanks; a link's label names it in parentheses. The line is
// split at its first colon only, so IPv6 addresses come through whole.
QList<QHostAddress> parseDnsOutput(const QString &output, const QString &interfaceName)
{
    QList<QHostAddress> servers;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString label = line.left(colon);
        // An empty name takes the servers of every line, the global one included.
        if (!interfaceName.isEmpty()) {
            const int open = label.indexOf(QLatin1Char('('));
            const int close = label.indexOf(QLatin1Char(')'));
            // In "Link 2 (eth0)" the parentheses are at 7 and 12, so four characters from 8 give
            // "eth0". A label without parentheses, such as "Global", never matches a named link.
            if (open < 0 || close < open || label.mid(open + 1, close - open - 1) != interfaceName)
                continue;
        }
        const QString addresses = line.mid(colon + 1).trimmed();
        for (const QString &piece : addresses.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // A text that is no address (a server name after "#", say) would
            // come out as a null address the guard could never match.
            const QHostAddress address(piece);
            if (address.isNull() || piece == QLatin1String("0.0.0.0")) {
                qDebug().noquote()
                    << "Warning nameserver address could not be added. Line: " + quoted(line);
                continue;
            }
            // A server listed for two links is kept once, at its first position.
            if (!servers.contains(address))
                servers.append(address);
        }
    }
    return servers;
}

} // namespace

// The path of resolvectl is settled here for the object's lifetime, while systemctl is looked up
// at each restart, so its absence does not stop construction.
SystemdResolve::SystemdResolve(const SystemdResolveTools &tools)
    : m_resolveCtlPath(ToolLocator::firstExisting(tools.resolveCtlCandidates)),
      m_systemCtlCandidates(tools.systemCtlCandidates)
{
    if (m_resolveCtlPath.isEmpty())
        throw ResolveCtlNotFound();
}

QList<QHostAddress> SystemdResolve::getDns()
{
    qDebug() << "Getting DNS from systemd-resolved";
    return readDns(QString());
}

QList<QHostAddress> SystemdResolve::getDnsOfInterface(const QString &interfaceName)
{
    qDebug().noquote() << "Getting DNS for interface " + quoted(interfaceName)
            + " from systemd-resolved";
    return readDns(interfaceName);
}

// Nothing is kept, so nothing can fail to be kept.
bool SystemdResolve::save(const QString &, QString *)
{
    return true;
}

bool SystemdResolve::restore(const QString &)
{
    return true;
}

void SystemdResolve::setDnsOfInterface(const QStringList &nameServers, const QString &interfaceName)
{
    if (interfaceName.isEmpty()) {
        qWarning()
            << "SystemdResolve error: not possible to set DNS because interfaceName is empty";
        return;
    }
    if (!isValidLinkName(interfaceName)) {
        qWarning().noquote() << "SystemdResolve error: not possible to set DNS, not a link name: "
                + quoted(interfaceName);
        return;
    }
    QString rejected;
    // The checks all come before the revert, so a refused call leaves the link's present servers
    // in place.
    const std::optional<QStringList> servers = canonicalNameServers(nameServers, &rejected);
    if (!servers) {
        qWarning().noquote() << "SystemdResolve error: not possible to set DNS, not a name-server "
                                "address: "
                + quoted(rejected);
        return;
    }
    qDebug().noquote() << "SystemdResolve: setting nameservers to interface "
            + quoted(interfaceName);
    // The order matters: revert drops the link's own DNS settings, so run second it would wipe the
    // servers just set.
    runResolveCtl({ QStringLiteral("revert"), interfaceName });
    runResolveCtl(QStringList { QStringLiteral("dns"), interfaceName } + *servers);
}

void SystemdResolve::setGlobalDns(const QStringList &nameServers)
{
    qDebug() << "Restoring DNS using systemd-resolved";
    QString rejected;
    // An empty list passes this check and leads to a "DNS=" line with no server.
    const std::optional<QStringList> servers = canonicalNameServers(nameServers, &rejected);
    if (!servers) {
        qWarning().noquote() << "It was not possible to reset the DNS, not a name-server address: "
                + quoted(rejected) + ". Bailing out";
        return;
    }
    // The old text is needed because the new file is built from it, which carries the other
    // settings over.
    const std::optional<QByteArray> old = readAsRoot(resolvedConfPath);
    if (!old) {
        qWarning() << "It was not possible to reset the DNS. /etc/systemd/resolved.conf was not "
                      "readable. Bailing out";
        return;
    }
    AtomicFileWriter writer(resolvedConfPath, 0644);
    const AtomicFileWriter::Result written
        = asRoot([&] { return writer.write(rewrittenResolvedConf(*old, *servers)); });
    // Both of these results let the remaining steps go on; any other one returns before
    // /etc/resolv.conf is touched.
    if (written != AtomicFileWriter::Result::Written
        && written != AtomicFileWriter::Result::NotSynced) {
        qWarning().noquote() << "SystemdResolve: " + writer.errorString();
        qWarning() << "It was not possible to reset the global DNS. The file "
                      "/etc/systemd/resolved.conf was not writeable. Bailing out.";
        return;
    }
    // A failure here only warns, since resolved.conf is already replaced and the resolver still
    // has to take it up.
    if (!asRoot([] { return replaceWithSymLink(resolvConfPath, stubResolvConfPath); })) {
        qWarning() << "Not possible to reset /etc/resolv.conf to symlink to "
                      "/run/systemd/resolve/stub-resolv.conf";
        qWarning() << "Some old DNS could be left as global DNS...";
    }
    // The daemon reads resolved.conf when it starts, so the restart must follow the rewrite.
    restartResolver();
}

void SystemdResolve::runResolveCtl(const QStringList &arguments)
{
    CommandRunner(m_resolveCtlPath, commandTimeoutMs, commandTimeoutMs).run(arguments);
}

QList<QHostAddress> SystemdResolve::readDns(const QString &interfaceName)
{
    CommandRunner resolveCtl(m_resolveCtlPath, commandTimeoutMs, commandTimeoutMs);
    // The command lists all links whatever name is asked for, and the parser does the filtering.
    // Empty output has no colon in it and gives an empty list.
    resolveCtl.run({ QStringLiteral("dns") });
    return parseDnsOutput(resolveCtl.standardOutput(), interfaceName);
}

void SystemdResolve::restartResolver()
{
    const QString systemCtl = ToolLocator::firstExisting(m_systemCtlCandidates);
    // Without systemctl the files stay changed, but the running resolver is not restarted to read
    // them.
    if (systemCtl.isEmpty()) {
        qWarning().noquote() << "systemctl not found in " + m_systemCtlCandidates.join(", ")
                + ": systemd-resolved is not restarted";
        return;
    }
    CommandRunner(systemCtl, commandTimeoutMs, commandTimeoutMs)
        .run({ QStringLiteral("restart"), QStringLiteral("systemd-resolved") });
}
