/*
 * Builds a proxy record from text and throws on what it cannot accept, so a constructed object has
 * a port from 1 to 65535 and a host shaped like an IPv4 address or a hostname. The port is parsed
 * first, then setHost checks the host and notes its kind, which address() relies on.
 */
#include "serverlist/StealthProxy.h"

#include <QRegularExpression>
#include <stdexcept>

namespace {

[[noreturn]] void rejectHost(const QString &reason)
{
    throw std::invalid_argument(
        (QStringLiteral("Not a valid hostname or IP address: ") + reason).toStdString());
}

// Anchored at both ends; otherwise a valid part inside a longer text would be enough.
bool wholeTextMatches(const char *pattern, const QString &text)
{
    const QRegularExpression expression(
        QRegularExpression::anchoredPattern(QLatin1String(pattern)));
    return expression.match(text).hasMatch();
}

// Accepts the ASCII digits alone, so signs, blanks and the digits of other scripts fail.
bool isDecimal(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar character : text) {
        if (character < QLatin1Char('0') || character > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

StealthProxy::StealthProxy(const QString &countryCode, const QString &city, const QString &host,
    const QString &port, const QString &password, const QString &method)
    : m_countryCode(countryCode),
      m_city(city),
      m_port(parsePort(port)),
      m_password(password),
      m_method(method)
{
    setHost(host);
}

QString StealthProxy::id() const
{
    return m_countryCode + QLatin1Char('-') + m_city;
}

QHostAddress StealthProxy::address() const
{
    // A hostname gives a null address; no name is resolved here.
    return m_hostKind == ipv4Kind ? QHostAddress(m_host) : QHostAddress();
}

void StealthProxy::setHost(const QString &host)
{
    // Tested before isEmpty, which is true for a null string as well and would hide the difference
    // in the message.
    if (host.isNull())
        rejectHost(QStringLiteral("Null-String"));
    if (host.isEmpty())
        rejectHost(QStringLiteral("Empty-String"));
    if (host.trimmed().isEmpty())
        rejectHost(QLatin1Char('\'') + host + QLatin1Char('\''));

    if (wholeTextMatches("(([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])\\.){3}"
                         "([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])",
            host)) {
        m_host = host;
        m_hostKind = ipv4Kind;
    } else if (wholeTextMatches("(([a-zA-Z0-9]|[a-zA-Z0-9][a-zA-Z0-9\\-]*[a-zA-Z0-9])\\.)*"
                                "([A-Za-z0-9]|[A-Za-z0-9][A-Za-z0-9\\-]*[A-Za-z0-9])",
                   host)) {
        m_host = host;
        m_hostKind = hostNameKind;
    } else {
        rejectHost(QLatin1Char('\'') + host + QLatin1Char('\''));
    }
}

int parsePort(const QString &text)
{
    if (!isDecimal(text))
        throw std::invalid_argument(("Not a port number: " + text).toStdString());
    bool converted = false;
    // Digits too many for 64 bits leave converted false and count as out of range, not as
    // malformed. Leading zeros are accepted: "0443" gives 443.
    const qulonglong port = text.toULongLong(&converted);
    // Port 0 would aim the proxy at no server at all.
    if (!converted || port == 0 || port > 65535)
        throw std::out_of_range(("Port number out of range: " + text).toStdString());
    return static_cast<int>(port);
}
