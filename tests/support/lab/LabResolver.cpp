/*
 * Starts dnsmasq in a peer's namespace with its records on the command line, and counts queries by
 * parsing the log it prints. The log is the text LabProcess has gathered, so a count covers
 * everything since the start; for new queries, compare with an earlier count.
 */
#include "LabResolver.h"

#include "PeerNamespace.h"

#include <QRegularExpression>

namespace kelvoran::test {

LabResolver::LabResolver(PeerNamespace &peer, const QStringList &listenAddresses,
    const QMap<QString, QStringList> &records)
{
    // bind-dynamic: the tunnel addresses of the VPN servers may come later.
    QStringList arguments { "--keep-in-foreground", "--no-daemon", "--conf-file=/dev/null",
        "--no-resolv", "--no-hosts", "--user=root", "--pid-file=", "--bind-dynamic",
        "--log-queries", "--log-facility=-", "--port=53" };
    for (const QString &address : listenAddresses)
        arguments << "--listen-address=" + address;
    for (auto record = records.begin(); record != records.end(); ++record) {
        for (const QString &address : record.value())
            arguments << "--address=/" + record.key() + "/" + address;
    }
    m_process = LabProcess(peer.start("/usr/sbin/dnsmasq", arguments));
    m_process.waitFor("started, version");
}

bool LabResolver::isRunning() const
{
    return m_process.isRunning();
}

QStringList LabResolver::queryLog()
{
    QStringList lines;
    static const QRegularExpression query(R"(query\[\w+\] (\S+) from (\S+))");
    for (const QString &line : QString::fromUtf8(m_process.output()).split('\n')) {
        const QRegularExpressionMatch match = query.match(line);
        if (match.hasMatch())
            lines << match.captured(1) + " from " + match.captured(2);
    }
    return lines;
}

int LabResolver::queries(const QString &name, const QString &source)
{
    int count = 0;
    for (const QString &line : queryLog()) {
        // Word 0 is the name, word 1 is "from" and word 2 the source.
        const QString queried = line.section(' ', 0, 0);
        const QString from = line.section(' ', 2, 2);
        if ((name.isEmpty() || queried == name) && (source.isEmpty() || from == source))
            ++count;
    }
    return count;
}

} // namespace kelvoran::test

namespace kelvoran::test {

bool LabResolver::waitForQueries(int count, const QString &source, int milliseconds)
{
    // The output handed over is ignored, as queries() parses the same buffer. The count is a total
    // since the start, not a number of further queries.
    return m_process.waitUntil(
        [&](const QByteArray &) { return queries(QString(), source) >= count; }, milliseconds);
}

} // namespace kelvoran::test
