#include "events/UpDownEnvironment.h"

#include <QDebug>
#include <arpa/inet.h>

namespace {

// Only a plain IPv4 or IPv6 address: no short forms, no leading zeros, no
// scope. The text goes to /etc/resolv.conf and resolver commands as root.
QString plainAddress(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    unsigned char address[16];
    if (bytes.contains('\0')
        || (inet_pton(AF_INET, bytes.constData(), address) != 1
            && inet_pton(AF_INET6, bytes.constData(), address) != 1))
        return QString();
    return QHostAddress(text).toString();
}

} // namespace

void UpDownEnvironment::addVariable(const QString &assignment)
{
    // The name is the first non-empty piece between "=" signs; the value is
    // the text from the second non-empty piece to the end.
    int nameStart = 0;
    while (nameStart < assignment.size() && assignment.at(nameStart) == QLatin1Char('='))
        ++nameStart;
    if (nameStart == assignment.size())
        return;
    int nameEnd = assignment.indexOf(QLatin1Char('='), nameStart);
    if (nameEnd < 0)
        nameEnd = assignment.size();
    int valueStart = nameEnd;
    while (valueStart < assignment.size() && assignment.at(valueStart) == QLatin1Char('='))
        ++valueStart;
    m_variables.insert(assignment.mid(nameStart, nameEnd - nameStart), assignment.mid(valueStart));
}

QString UpDownEnvironment::deviceName() const
{
    for (const char *name : { "dev", "TUNDEV", "TUNIDX" }) {
        const auto found = m_variables.constFind(QString::fromLatin1(name));
        if (found != m_variables.constEnd())
            return found.value();
    }
    return QString();
}

QHostAddress UpDownEnvironment::routeVpnGateway() const
{
    return QHostAddress(m_variables.value(QStringLiteral("route_vpn_gateway")));
}

QStringList UpDownEnvironment::foreignOptions() const
{
    QStringList options;
    for (int number = 1;; ++number) {
        const auto found = m_variables.constFind(QStringLiteral("foreign_option_%1").arg(number));
        if (found == m_variables.constEnd())
            return options;
        options.append(found.value());
    }
}

QStringList UpDownEnvironment::dnsServers() const
{
    return collectDnsServers(Rejected::Logged);
}

bool UpDownEnvironment::hasDnsServers() const
{
    return !collectDnsServers(Rejected::Quiet).isEmpty();
}

QStringList UpDownEnvironment::collectDnsServers(Rejected rejected) const
{
    // The server pushes these options; only what is an address may go on.
    QStringList servers;
    for (const QString &option : foreignOptions()) {
        if (!option.contains(QLatin1String("DNS")))
            continue;
        const QString tail = option.split(QLatin1Char(' ')).last();
        const QString address = plainAddress(tail);
        if (address.isEmpty() && rejected == Rejected::Logged)
            qWarning() << "Ignoring a pushed DNS option without an IP address:" << option;
        else if (!address.isEmpty())
            servers.append(address);
    }
    return servers;
}

QMap<QString, QString> UpDownEnvironment::variables() const
{
    QMap<QString, QString> result;
    for (auto it = m_variables.cbegin(); it != m_variables.cend(); ++it)
        result.insert(it.key(), it.value());
    return result;
}
