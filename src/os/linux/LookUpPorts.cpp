#include "os/linux/LookUpPorts.h"

#include "os/linux/PrivilegedPortWindow.h"

#include <QDebug>
#include <QFile>
#include <QPair>
#include <QRegularExpression>
#include <QStringList>

#include <cerrno>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Below the ports any user may bind (ip_unprivileged_port_start, 1024 by
// default), clear of the well-known services' low ports.
constexpr int privilegedFirst = 512;
constexpr int privilegedLast = 1023;

constexpr int portCount = 1024;
// Above the usual ephemeral range (32768-60999), else below it.
constexpr int candidates[] = { 61440, 16384 };

// The numbers of a file of /proc/sys; empty when it cannot be read.
QList<int> readNumbers(const QString &path)
{
    QFile file(path);
    QList<int> numbers;
    if (!file.open(QIODevice::ReadOnly))
        return numbers;
    for (const QString &field :
        QString::fromLatin1(file.readAll())
            .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        bool ok = false;
        numbers.append(field.toInt(&ok));
        if (!ok)
            return {};
    }
    return numbers;
}

// The kernel's ephemeral range; the usual one when it cannot be read.
QPair<int, int> ephemeralRange()
{
    const QList<int> range = readNumbers(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.size() == 2)
        return { range[0], range[1] };
    return { 32768, 60999 };
}

// The first port any user may bind; 1024 where the kernel does not say.
int unprivilegedStart()
{
    const QList<int> start
        = readNumbers(QStringLiteral("/proc/sys/net/ipv4/ip_unprivileged_port_start"));
    return start.size() == 1 ? start[0] : 1024;
}

// Whether the port is bound by another socket of the family (as the
// resolver binds its own: any address, IPv6 apart from IPv4); unknown when
// the family or the port cannot be tried.
std::optional<bool> isTaken(int family, int port)
{
    const int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    int bound = -1;
    if (family == AF_INET6) {
        const int only = 1;
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        sockaddr_in6 address {};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(quint16(port));
        bound = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    } else {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        bound = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    }
    const int error = errno;
    close(fd);
    if (bound == 0)
        return false;
    if (error == EADDRINUSE)
        return true;
    return std::nullopt;
}

} // namespace

LookUpPorts LookUpPorts::get()
{
    static const LookUpPorts ports
        = [] {
              const int start = unprivilegedStart();
              const bool possible = PrivilegedPortWindow::isPossible();
              if (start > privilegedLast && possible)
                  return LookUpPorts(privilegedFirst, privilegedLast, true);
              qWarning().noquote()
                  << (possible
                             ? QStringLiteral("Any user may bind ports from %1 on here").arg(start)
                             : QStringLiteral("The process was not started as root"))
                      + QStringLiteral(": the look-ups use ports any program may take");
              const QPair<int, int> ephemeral = ephemeralRange();
              for (const int first : candidates) {
                  const int last = first + portCount - 1;
                  if (last < ephemeral.first || first > ephemeral.second)
                      return LookUpPorts(first, last, false);
              }
              // No room beside the ephemeral range: other programs' queries may
              // then share these ports now and then.
              qWarning() << "The ephemeral port range" << ephemeral.first << "-" << ephemeral.second
                         << "leaves no ports of the look-ups' own";
              return LookUpPorts(candidates[0], candidates[0] + portCount - 1, false);
          }();
    return ports;
}

bool LookUpPorts::areAllTaken(QAbstractSocket::NetworkLayerProtocol family) const
{
    const int socketFamily = family == QAbstractSocket::IPv6Protocol ? AF_INET6 : AF_INET;
    std::optional<PrivilegedPortWindow> window;
    if (m_privileged) {
        window.emplace();
        if (!window->isOpen())
            return false;
    }
    for (int port = m_first; port <= m_last; ++port) {
        if (isTaken(socketFamily, port) != true)
            return false;
    }
    return true;
}
