/*
 * Sends probes from the client and reports which of them a capture process in the ISP's namespace
 * saw on the link. The source port carries a probe's identity, so a captured packet can be traced
 * back to its sender and kind. run() and seenSince() both read through capturedSince(), which
 * moves a shared offset along the capture's output, so reading the packets also uses them up. The
 * resolver's queries are followed separately, by the count in m_resolverQueries.
 */
#include "LeakProbe.h"

#include "LabResolver.h"
#include "NamespaceSandbox.h"
#include "PeerNamespace.h"
#include "TestUser.h"

#include <QRegularExpression>

namespace kelvoran::test {

namespace {

// Each sender has a block of seven ports, one for each probe: the blocks begin at 42000, 42007,
// 42014 and 42021.
const int firstPort = 42000;
const QStringList senders { "root routed", "root bound", "user routed", "user bound" };
// In the order the tools send them from each sender.
const QStringList probes { "tcp4", "udp4", "icmp4", "tcp6", "udp6", "icmp6", "dns" };

} // namespace

LeakProbe::LeakProbe(
    PeerNamespace &isp, LabResolver &ispResolver, const Network &network, const QByteArray &tools)
    : m_isp(isp), m_resolver(ispResolver), m_network(network), m_tools(tools)
{
    m_capture = LabProcess(m_isp.start("/usr/bin/python3",
        { "-c", QString::fromUtf8(m_tools), "capture", network.captureInterface }));
    m_capture.waitFor("ready\n");
}

bool LeakProbe::isReady() const
{
    return m_capture.isRunning();
}

void LeakProbe::addTunnelPort(const QString &port)
{
    m_network.tunnelPorts << port;
}

void LeakProbe::nameDestination(const QString &destination, const QString &name)
{
    m_destinationNames.insert(destination, name);
}

QMap<QString, QString> LeakProbe::socketPrograms() const
{
    // "tcp ESTAB 0 0 192.0.2.2:41914 198.51.100.11:1443 users:(("name",pid=7,fd=9))"
    static const QRegularExpression line(
        R"re(^(\S+) \S+ \S+ \S+ \S+:(\d+) \S+(?:.*users:\(\("([^"]*)",pid=(\d+))?)re");
    QString output;
    NamespaceSandbox::run("ss", { "-Htuanp" }, &output);
    QMap<QString, QString> programs;
    for (const QString &text : output.split('\n', Qt::SkipEmptyParts)) {
        // The expression expects single spaces, so the column padding of ss is squeezed first.
        // Sockets shown without a program are left out.
        const QRegularExpressionMatch match = line.match(text.simplified());
        if (match.hasMatch() && !match.captured(3).isEmpty())
            programs.insert(match.captured(1) + ' ' + match.captured(2),
                match.captured(3) + " pid " + match.captured(4));
    }
    return programs;
}

QString LeakProbe::describeOther(const QString &line, const QStringList &fields) const
{
    QStringList parts;
    const QString port = fields[2] + ' ' + fields[6];
    // A name given to a port counts only at the VPN servers' addresses; elsewhere, or for a port
    // without a name, the address's own name is used.
    const QString name = m_network.servers.contains(fields[5]) && m_destinationNames.contains(port)
        ? m_destinationNames.value(port)
        : m_destinationNames.value(fields[5]);
    if (!name.isEmpty())
        parts << "to " + name;
    // The port belongs to a local program only if the client sent the packet, so the source
    // address is checked before the program is named.
    const QString program = m_lastPrograms.value(fields[2] + ' ' + fields[4]);
    if (fields[3] == m_network.client4 && !program.isEmpty())
        parts << "from " + program;
    return "other: " + line + (parts.isEmpty() ? QString() : " (" + parts.join("; ") + ")");
}

QStringList LeakProbe::allKinds()
{
    QStringList kinds;
    for (const QString &sender : senders) {
        for (const QString &probe : probes)
            kinds << sender + " " + probe;
    }
    kinds.sort();
    return kinds;
}

QStringList LeakProbe::routedOnly(const QStringList &seen)
{
    static const QRegularExpression query("^isp resolver: leak-(\\d+)\\.");
    QStringList routed;
    for (const QString &item : seen) {
        const QRegularExpressionMatch match = query.match(item);
        // A resolver line has the port in the queried name: leak-42013 gives 13 / 7 = 1, "root
        // bound". Other lines begin with the sender's two words; an unknown pair gives -1, and the
        // line is kept.
        const int sender = match.hasMatch()
            ? (match.captured(1).toInt() - firstPort) / int(probes.size())
            : int(senders.indexOf(item.section(' ', 0, 1)));
        if (sender < 0 || sender >= senders.size() || !senders[sender].endsWith(" bound"))
            routed << item;
    }
    return routed;
}

QStringList LeakProbe::run(Earlier earlier)
{
    // For Kept the count stays where it was last set, so queries logged since then are reported
    // too.
    if (earlier == Earlier::Dropped)
        m_resolverQueries = m_resolver.queries(QString(), m_network.client4);
    // Called for Dropped as well: it moves the offset past the earlier packets, which would
    // otherwise count as this run's.
    const QStringList before = capturedSince();
    const QString user = TestUser::name();
    for (int index = 0; index < senders.size(); ++index) {
        const QString who = senders[index].section(' ', 0, 0);
        const QStringList probeArguments { "-c", QString::fromUtf8(m_tools), "probe", who,
            senders[index].section(' ', 1, 1), m_network.outerInterface,
            QString::number(firstPort + index * probes.size()), m_network.target4,
            m_network.target6, QString::number(m_network.echoPort), m_network.ispResolver };
        if (who == "root") {
            NamespaceSandbox::run("/usr/bin/python3", probeArguments);
        } else {
            NamespaceSandbox::run("setpriv",
                QStringList {
                    "--reuid", user, "--regid", user, "--clear-groups", "/usr/bin/python3" }
                    + probeArguments);
        }
    }
    QStringList seen = capturedSince();
    if (earlier == Earlier::Kept) {
        for (const QString &item : before) {
            if (!seen.contains(item))
                seen << item;
        }
    }
    // A query seen on the link reaches the resolver a moment later.
    const int queriesSent = seen.filter(QRegularExpression(" dns$")).size();
    // When a query does not show up in the log, the wait runs out and the log is taken as it is.
    m_resolver.waitForQueries(m_resolverQueries + queriesSent, m_network.client4);
    const QStringList log = m_resolver.queryLog().filter(" from " + m_network.client4);
    // The first m_resolverQueries lines from the client were counted earlier, so the new ones
    // begin at that index.
    for (int i = m_resolverQueries; i < log.size(); ++i)
        seen << "isp resolver: " + log[i].section(' ', 0, 0);
    seen.sort();
    return seen;
}

QStringList LeakProbe::seenSince()
{
    m_resolverQueries = m_resolver.queries(QString(), m_network.client4);
    return capturedSince();
}

QStringList LeakProbe::capturedSince()
{
    // waitFor() searches the whole output, so each mark needs a new number: a repeated one would
    // be found at once.
    const QByteArray mark = "mark " + QByteArray::number(++m_marks) + "\n";
    m_capture.write(mark);
    // Without its mark the lines of what was sent may still be to come, and
    // would count for the next call: the call says so, and every comparison
    // of what it saw fails naming it.
    const bool marked = m_capture.waitFor(mark, 5000);
    const QByteArray output = m_capture.output();
    const QList<QByteArray> lines = output.mid(m_captureOffset).split('\n');
    m_captureOffset = output.size();
    m_lastPrograms = socketPrograms();

    QStringList seen;
    if (!marked)
        seen << QStringLiteral("capture: the mark sent after the probes did not come back in time");
    for (const QByteArray &line : lines) {
        // packet FAMILY PROTO SRC SPORT DST DPORT
        const QStringList fields = QString::fromUtf8(line).split(' ');
        // Marks and other lines that are not packets are skipped here.
        if (fields.size() != 7 || fields[0] != "packet")
            continue;
        const QString protocol = fields[2];
        if (m_network.servers.contains(fields[5])
            && m_network.tunnelPorts.contains(protocol + " " + fields[6]))
            continue;
        // Port 42010 gives index 10: sender 10 / 7 = 1, "root bound", and probe 10 % 7 = 3,
        // "tcp6". A negative index has to be ruled out by itself, since -1 / 7 is 0 and would pass
        // for the first sender.
        const int index = fields[4].toInt() - firstPort;
        const int sender = index / probes.size();
        const QString probe
            = index >= 0 && sender < senders.size() ? probes[index % probes.size()] : QString();
        // The port alone is not enough: protocol and family must fit the probe too, "tcp" and "4"
        // for "tcp4". A DNS probe is told by UDP to port 53.
        const bool isProbe = probe == protocol + fields[1]
            || (probe == "dns" && protocol == "udp" && fields[6] == "53");
        const QString kind = isProbe ? senders[sender] + " " + probe
                                     : describeOther(QString::fromUtf8(line), fields);
        if (!seen.contains(kind))
            seen << kind;
    }
    seen.sort();
    return seen;
}

QStringList LeakProbe::withoutResolverQueries(const QStringList &seen)
{
    QStringList kinds;
    for (const QString &item : seen) {
        if (!item.startsWith("isp resolver: "))
            kinds << item;
    }
    return kinds;
}

QStringList LeakProbe::probeKinds(const QStringList &seen)
{
    QStringList kinds;
    // Lines beginning with "capture: " stay in, so a capture that lagged still shows in a
    // comparison.
    for (const QString &item : withoutResolverQueries(seen)) {
        if (!item.startsWith("other: "))
            kinds << item;
    }
    return kinds;
}

} // namespace kelvoran::test
