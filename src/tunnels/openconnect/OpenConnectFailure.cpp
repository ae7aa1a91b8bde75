#include "tunnels/openconnect/OpenConnectFailure.h"

#include <QRegularExpression>

bool OpenConnectFailure::take(const QString &report)
{
    if (!isError(report))
        return false;
    if (!m_isCause) {
        m_text = report;
        m_isCause = namesCause(report);
    }
    return true;
}

void OpenConnectFailure::setCause(const QString &text)
{
    if (m_isCause)
        return;
    m_text = text;
    m_isCause = true;
}

void OpenConnectFailure::setTold()
{
    m_told = true;
}

void OpenConnectFailure::clear()
{
    m_text.clear();
    m_isCause = false;
    m_told = false;
}

QString OpenConnectFailure::text() const
{
    return m_told ? QString() : m_text;
}

QString OpenConnectFailure::unreachableServer() const
{
    // An ICMP error on the way (host or network unreachable, a rejection)
    // reads "Resource temporarily unavailable" when it comes at once, as
    // openconnect has lost the error by the time it asks, and "No route to
    // host" when it comes later; "Network is unreachable" is this machine's
    // own lack of a route. The address is the one openconnect tried.
    static const QRegularExpression unreachable(
        QStringLiteral("^Failed to connect to (.+):\\d+: (Resource temporarily unavailable|No "
                       "route to host|Network is unreachable)$"));
    const QRegularExpressionMatch match = unreachable.match(text());
    if (!match.hasMatch())
        return QString();
    QString server = match.captured(1);
    if (server.startsWith(QLatin1Char('[')) && server.endsWith(QLatin1Char(']')))
        server = server.mid(1, server.size() - 2);
    return server;
}

bool OpenConnectFailure::isError(const QString &report)
{
    if (namesCause(report))
        return true;
    // A failed reconnect is followed by the next try.
    if (report.startsWith(QLatin1String("Failed to reconnect to")))
        return false;
    for (const char *prefix : { "Permission denied", "Operation not permitted", "Failed to",
             "Unknown error", "Reconnect failed" }) {
        if (report.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

bool OpenConnectFailure::namesCause(const QString &report)
{
    // "Failed to connect to 198.51.100.10:443: Connection refused", where
    // "Failed to connect to host 198.51.100.10" follows and names nothing.
    static const QRegularExpression causes(QStringLiteral(
        "^(Failed to connect to \\S+: |getaddrinfo failed|SSL connection failure"
        "|Got inappropriate HTTP CONNECT response|Unexpected \\d+ result from server)"));
    return causes.match(report).hasMatch();
}
