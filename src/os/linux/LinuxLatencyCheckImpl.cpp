/*
 * Measures the round trip to a host in whole milliseconds. latency() checks the host name, then
 * runs the first ping program that exists and parses its output, or turns to echoLatency() when
 * there is none. That path runs openSocket(), allocateBuffers(), buildEchoRequest() and send(),
 * then repeats receive() and parseReply() until a packet counts as an answer or the time is up.
 * openSocket() must come first: it sets the socket kind and the echo identifier that building and
 * parsing rely on. receive() likewise leaves the time to live that parseReply() reads for a
 * datagram socket.
 */
#include "os/linux/LinuxLatencyCheckImpl.h"

#include "os/linux/RootSwitch.h"
#include "os/linux/ToolLocator.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtEndian>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr quint8 echoReplyType = 0;
constexpr quint8 unreachableType = 3;
constexpr quint8 echoRequestType = 8;
constexpr quint8 timeExceededType = 11;
constexpr int icmpHeaderSize = 8;
// The header and the sending time that the request carries and its reply echoes.
constexpr int echoTimeEnd = 16;
// The shortest IPv4 header, one without options.
constexpr int minimumIpHeaderSize = 20;

// Milliseconds on a clock that setting the wall time does not move, so a difference of two
// readings is an elapsed time. 2 s and 345678901 ns give 2345.
qint64 monotonicMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// toIPv4Address() gives the number in host order while the socket call wants network order, hence
// the swap. The port stays 0, as ICMP has none.
sockaddr_in socketAddress(const QHostAddress &address)
{
    sockaddr_in result {};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = qToBigEndian(address.toIPv4Address());
    return result;
}

// A raw socket needs root: raised only for this one call when the process
// keeps root as its saved id.
int openRawSocket()
{
    // The ids are raised only when the process is not root now but has 0 as its saved id, and only
    // a raise that succeeded is undone below.
    uid_t real = 0, effective = 0, saved = 0;
    getresuid(&real, &effective, &saved);
    const bool raise = effective != 0 && saved == 0 && raiseEffectiveIds();
    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    // Lowering the ids makes system calls of its own, which may overwrite the errno that the
    // caller logs.
    const int error = errno;
    if (raise)
        lowerEffectiveIds();
    errno = error;
    return fd;
}

// Reads errno, so it has to run before another call replaces the failed call's value.
QString errorText()
{
    return QString::fromLocal8Bit(strerror(errno));
}

} // namespace

QStringList LinuxLatencyCheckImpl::defaultPingCandidates()
{
    return { QStringLiteral("/sbin/ping"), QStringLiteral("/bin/ping"),
        QStringLiteral("/usr/sbin/ping"), QStringLiteral("/usr/bin/ping") };
}

LinuxLatencyCheckImpl::LinuxLatencyCheckImpl(const QStringList &pingCandidates)
    : m_pingCandidates(pingCandidates), m_identifier(quint16(getpid()))
{
}

// The Internet checksum: the 16-bit words are added, the carries folded back in and the result
// inverted. Because no word is swapped, the caller copies the result into the packet as it is.
quint16 LinuxLatencyCheckImpl::checksum(const char *buffer, int length)
{
    // Words in the buffer's own byte order: the sum comes out in that order too.
    quint32 sum = 0;
    int at = 0;
    for (; at + 1 < length; at += 2) {
        quint16 word;
        memcpy(&word, buffer + at, 2);
        sum += word;
    }
    // An odd last byte counts as a word whose second byte in memory is zero, whichever byte order
    // the machine has.
    if (at < length) {
        quint16 word = 0;
        memcpy(&word, buffer + at, 1);
        sum += word;
    }
    // One fold can carry again, so it repeats: 0x1ffff becomes 0x10000, then 0x0001.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum);
}

// Returns 0 with the socket set up and the address resolved, else -1. A failure after the socket
// was opened leaves it open in the out parameter: closing it is up to the caller, who also tells
// from a negative value that no socket could be had.
int LinuxLatencyCheckImpl::openSocket(
    const QString &host, int timeToLive, int &socket, QHostAddress &address)
{
    // A datagram socket needs no root where the kernel lets the user's
    // group have one; the kernel then picks the identifier and filters replies.
    socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    m_datagramSocket = socket >= 0;
    if (!m_datagramSocket)
        socket = openRawSocket();
    if (socket < 0) {
        qDebug().noquote() << "Failed to create raw socket: " + errorText();
        return -1;
    }
    // The limit on hops applies to what is sent from here on, so it is set before any request goes
    // out.
    if (setsockopt(socket, IPPROTO_IP, IP_TTL, &timeToLive, sizeof timeToLive) != 0) {
        qDebug().noquote() << "TTL setsockopt failed: " + errorText();
        return -1;
    }
    // Set afresh each time, since an earlier datagram socket may have left its own identifier
    // here. Only the low 16 bits of the process id fit: 70000 becomes 4464.
    m_identifier = quint16(getpid());
    if (m_datagramSocket) {
        const int on = 1;
        // Binding to port 0 makes the kernel choose the identifier now. getsockname() then reports
        // it in the port field, so it is known before the request is built. IP_RECVTTL asks for
        // each reply's time to live, which would otherwise be lost with the IP header.
        sockaddr_in local {};
        local.sin_family = AF_INET;
        socklen_t size = sizeof local;
        if (setsockopt(socket, IPPROTO_IP, IP_RECVTTL, &on, sizeof on) != 0
            || bind(socket, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
            || getsockname(socket, reinterpret_cast<sockaddr *>(&local), &size) != 0) {
            qDebug().noquote() << "Failed to create raw socket: " + errorText();
            return -1;
        }
        m_identifier = qFromBigEndian(local.sin_port);
    }

    // A literal IPv4 address needs no resolver. An IPv6 literal parses too but fails the protocol
    // test and goes on to the look-up, which is limited to IPv4.
    if (address.setAddress(host) && address.protocol() == QAbstractSocket::IPv4Protocol)
        return 0;
    addrinfo hints {};
    hints.ai_family = AF_INET;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found) {
        qDebug().noquote() << "Failed to resolve " + host;
        return -1;
    }
    // Only the first result is used. The address is copied out before the list that holds it is
    // freed.
    address = QHostAddress(found->ai_addr);
    freeaddrinfo(found);
    return 0;
}

// Fills the packet with the header, the sending time and a filler, then writes the checksum over
// the finished bytes. The identifier is the one openSocket() settled on.
quint16 LinuxLatencyCheckImpl::buildEchoRequest(char *packet, int length, int sequenceNumber)
{
    // The code and the checksum field start as zero; the sum has to be taken with its own field
    // zero.
    char head[echoTimeEnd] = { char(echoRequestType), 0 };
    qToBigEndian(m_identifier, head + 4);
    qToBigEndian(quint16(sequenceNumber), head + 6);
    const qint64 sentAt = monotonicMilliseconds();
    // The time stays in the machine's own byte order, since the reply brings it back to this same
    // process. A packet shorter than 16 bytes cuts it off, and parseReply() then finds no time to
    // read.
    memcpy(head + icmpHeaderSize, &sentAt, sizeof sentAt);
    memcpy(packet, head, qMin(length, echoTimeEnd));

    const quint64 filler = 0xdeadbeef;
    // The last copy is cut to the room left: 32 bytes take two whole copies after the first 16,
    // while 20 bytes take one of 4 bytes.
    for (int at = echoTimeEnd; at < length; at += int(sizeof filler))
        memcpy(packet + at, &filler, qMin(int(sizeof filler), length - at));

    // Must come after every other byte is in place, as a later change would make the sum wrong and
    // the receiver would drop the packet.
    const quint16 sum = checksum(packet, length);
    memcpy(packet + 2, &sum, sizeof sum);
    return sum;
}

int LinuxLatencyCheckImpl::send(
    int socket, const QHostAddress &address, const char *packet, int length)
{
    qDebug().noquote()
        << QStringLiteral("Sending %1 bytes to %2...").arg(length).arg(address.toString());
    const sockaddr_in to = socketAddress(address);
    const ssize_t sent = ::sendto(
        socket, packet, size_t(length), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    if (sent < 0) {
        qDebug().noquote() << "send failed: " + errorText();
        return -1;
    }
    // A short send is logged but still counts as sent; the wait for the reply then decides.
    if (sent != length)
        qDebug().noquote() << QStringLiteral("sent %1 bytes...").arg(sent);
    return 0;
}

// Waits for one packet and returns its length, with the sender in address. Both a time-out and an
// error give -1, so the caller cannot tell them apart except in the log.
int LinuxLatencyCheckImpl::receive(
    int socket, QHostAddress &address, char *buffer, int length, int timeoutMicroseconds)
{
    pollfd readable { socket, POLLIN, 0 };
    // Split into seconds and nanoseconds, as the nanosecond part must stay below one second:
    // 1500000 microseconds become 1 s and 500000000 ns.
    const timespec timeout { timeoutMicroseconds / 1000000,
        (timeoutMicroseconds % 1000000) * 1000 };
    const int ready = ppoll(&readable, 1, &timeout, nullptr);
    if (ready < 0) {
        qDebug().noquote() << QStringLiteral("Some error occurs in select() function (inside "
                                             "LatencyCheckImpl->recv_ping) - errno: %1")
                                  .arg(errno);
        return -1;
    }
    if (ready == 0) {
        qDebug().noquote() << QStringLiteral("Server not reachable (%1microsec timeout expired)")
                                  .arg(timeoutMicroseconds);
        return -1;
    }

    sockaddr_in from {};
    iovec data { buffer, size_t(length) };
    // The time to live of a datagram reply arrives beside the data, as a control message holding
    // one int.
    char control[CMSG_SPACE(sizeof(int))];
    msghdr message {};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t received = recvmsg(socket, &message, 0);
    if (received < 0) {
        qDebug().noquote() << "read failed: ";
        qDebug().noquote() << "error #" + errorText();
        return -1;
    }
    // Cleared first, so that a reply without this control message does not take over the value of
    // an earlier one.
    m_replyTimeToLive = -1;
    for (cmsghdr *part = CMSG_FIRSTHDR(&message); part; part = CMSG_NXTHDR(&message, part)) {
        if (part->cmsg_level == IPPROTO_IP && part->cmsg_type == IP_TTL)
            memcpy(&m_replyTimeToLive, CMSG_DATA(part), sizeof m_replyTimeToLive);
    }
    address = QHostAddress(reinterpret_cast<const sockaddr *>(&from));
    return int(received);
}

// Returns the round trip in milliseconds, or a code: notOurReply tells echoLatency() to go on
// waiting, and any other result ends the wait.
int LinuxLatencyCheckImpl::parseReply(const char *buffer, int length, const QHostAddress &address)
{
    // A raw socket hands over the IP header; a datagram socket only the ICMP message.
    int headerLength = 0;
    int timeToLive = m_replyTimeToLive;
    if (!m_datagramSocket && length > 0) {
        // The low four bits of the first byte count the header's 32-bit words: 0x45 gives 5 * 4 =
        // 20 bytes. With options it is longer, so the ICMP message has no fixed offset.
        headerLength = (quint8(buffer[0]) & 0x0f) * 4;
        if (headerLength >= minimumIpHeaderSize && length >= headerLength)
            timeToLive = quint8(buffer[8]);
    }
    const bool headerFits = m_datagramSocket || headerLength >= minimumIpHeaderSize;
    // The lengths are checked before any ICMP field is read: a raw packet with a plain header
    // needs 20 + 8 = 28 bytes, a datagram reply 8.
    if (!headerFits || length < headerLength + icmpHeaderSize) {
        qDebug().noquote() << "too few bytes from " + address.toString();
        return -1;
    }

    const char *icmp = buffer + headerLength;
    const quint8 type = quint8(icmp[0]);
    // A raw socket sees every echo request the host receives, our own to
    // loopback among them.
    if (type == echoRequestType)
        return notOurReply;
    // A raw socket also gets the replies to other programs' pings; the identifier tells ours
    // apart.
    if (type == echoReplyType && qFromBigEndian<quint16>(icmp + 4) != m_identifier)
        return notOurReply;

    // A guess for the log line only, nothing is decided by it. Values other than 64 and 128 are
    // taken from 256, so 250 gives 6 hops.
    const int hops = timeToLive == 64 ? 1 : timeToLive == 128 ? 0 : 256 - timeToLive;
    const QString firstPart = QStringLiteral("%1 bytes from %2, icmp_seq %3, %4 hop%5, ")
                                  .arg(length)
                                  .arg(address.toString())
                                  .arg(qFromBigEndian<quint16>(icmp + 6))
                                  .arg(hops)
                                  .arg(hops == 1 ? "" : "s");
    switch (type) {
    case echoReplyType: {
        // The sending time is read from the reply: one cut short has none.
        if (length < headerLength + echoTimeEnd) {
            qDebug().noquote() << "too few bytes from " + address.toString();
            return -1;
        }
        qint64 sentAt = 0;
        memcpy(&sentAt, icmp + icmpHeaderSize, sizeof sentAt);
        // Bounded before the cast: a difference below 0 becomes 0, so it cannot pass for an error
        // code, and one beyond the int range becomes INT_MAX.
        const int roundTrip = int(qBound<qint64>(0, monotonicMilliseconds() - sentAt, INT_MAX));
        qDebug().noquote() << firstPart + QStringLiteral("time: %1 ms.").arg(roundTrip);
        return roundTrip;
    }
    case timeExceededType:
        qDebug().noquote() << firstPart + "TTL expired.";
        return timeToLiveExpired;
    case unreachableType:
        qDebug().noquote() << "Destination unreachable";
        return -1;
    default:
        qDebug().noquote() << QStringLiteral("Unknown ICMP packet type %1 received").arg(type);
        return -1;
    }
}

int LinuxLatencyCheckImpl::allocateBuffers(QByteArray &packet, QByteArray &reply, int packetSize)
{
    try {
        // A negative size is sent down the same path as memory running out, so both end in the one
        // log line and -1.
        if (packetSize < 0)
            throw std::bad_alloc();
        packet = QByteArray(packetSize, '\0');
        reply = QByteArray(replyBufferSize, '\0');
    } catch (const std::bad_alloc &) {
        qDebug().noquote() << "Failed to allocate output buffer.";
        return -1;
    }
    return 0;
}

int LinuxLatencyCheckImpl::latency(const QString &host, int timeoutMicroseconds)
{
    // Checked before either way is chosen, so a host that fails never reaches ping's arguments or
    // the resolver.
    if (!isValidHost(host))
        return invalidHost;
    const QString ping = ToolLocator::firstExisting(m_pingCandidates);
    if (ping.isEmpty())
        return echoLatency(host, timeoutMicroseconds);
    return pingProgramLatency(ping, host, timeoutMicroseconds);
}

int LinuxLatencyCheckImpl::echoLatency(const QString &host, int timeoutMicroseconds)
{
    int socket = -1;
    QHostAddress address;
    const int opened = openSocket(host, echoTimeToLive, socket, address);
    // The guard copies the descriptor, so it has to be made after openSocket() has set it. It then
    // closes the socket on every return below, including the one for a half-finished opening.
    const auto closeSocket = qScopeGuard([socket] {
        if (socket >= 0)
            ::close(socket);
    });
    // No socket at all means the check cannot be done here without a ping program; a socket with a
    // failed set-up or look-up is just no answer.
    if (opened != 0)
        return socket < 0 ? noPingProgram : noAnswer;

    QByteArray packet;
    QByteArray reply;
    if (allocateBuffers(packet, reply, echoRequestSize) != 0)
        return noAnswer;
    buildEchoRequest(packet.data(), packet.size(), 0);
    if (send(socket, address, packet.constData(), packet.size()) != 0)
        return noAnswer;

    // Others' replies on a raw socket must not keep the wait going past the
    // time-out.
    QElapsedTimer clock;
    clock.start();
    int result = noAnswer;
    do {
        // The time already spent comes off each new wait: of 1000000 microseconds, 700000 remain
        // after 300 ms. The floor of 0 matters because ppoll() rejects a negative time-out.
        const qint64 left = qMax<qint64>(0, timeoutMicroseconds - clock.nsecsElapsed() / 1000);
        QHostAddress from;
        const int received = receive(socket, from, reply.data(), reply.size(), int(left));
        if (received < 0)
            break;
        result = parseReply(reply.constData(), received, from);
    } while (result == notOurReply);
    qDebug() << "LatencyCheck cleanup";
    // Failure codes from parseReply(), such as an unreachable destination, all become noAnswer.
    return result >= 0 ? result : noAnswer;
}

int LinuxLatencyCheckImpl::pingProgramLatency(
    const QString &ping, const QString &host, int timeoutMicroseconds)
{
    const int waitLimitMs = timeoutMicroseconds / 1000;
    QProcess process;
    // One IPv4 echo, like the built-in one. The arguments go as a list with no shell between, so
    // nothing in the host is expanded.
    process.start(ping, { QStringLiteral("-4"), QStringLiteral("-c"), QStringLiteral("1"), host },
        QIODevice::ReadWrite);
    if (!process.waitForStarted(waitLimitMs) || !process.waitForFinished(waitLimitMs)) {
        // Leave no ping running behind the check.
        process.kill();
        process.waitForFinished(1000);
        return noAnswer;
    }
    // The exit code is not looked at; the printed time alone decides.
    return parseRoundTripTime(process.readAllStandardOutput());
}

int LinuxLatencyCheckImpl::parseRoundTripTime(const QByteArray &pingOutput)
{
    const QByteArray timeMarker("time=");
    const int start = pingOutput.indexOf(timeMarker);
    if (start < 0)
        return noAnswer;
    const int from = start + timeMarker.size();
    const int end = pingOutput.indexOf("ms", from);
    if (end < 0)
        return noAnswer;

    // ping prints fractions of a millisecond ("time=0.119 ms") on fast links.
    static const QRegularExpression decimal(
        QRegularExpression::anchoredPattern(QStringLiteral("\\s*(\\d+(\\.\\d+)?)\\s*")));
    const QString text = QString::fromUtf8(pingOutput.mid(from, end - from).constData());
    const QRegularExpressionMatch match = decimal.match(text);
    if (!match.hasMatch())
        return noAnswer;
    bool ok = false;
    const double milliseconds = match.captured(1).toDouble(&ok);
    // A value beyond the int range could not be converted below.
    if (!ok || milliseconds > INT_MAX)
        return noAnswer;
    return static_cast<int>(std::lround(milliseconds));
}
