#include "os/linux/RouteNetlink.h"

#include "os/linux/RootSwitch.h"

#include <QDebug>
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The kernel answers at once; a silent one must not hold the engine forever.
const int answerTimeoutSeconds = 10;

QString errorText(int error, const QString &kernelMessage = QString())
{
    QString text
        = QStringLiteral("RTNETLINK answers: %1").arg(QString::fromLocal8Bit(strerror(error)));
    if (!kernelMessage.isEmpty())
        text += QStringLiteral(" (%1)").arg(kernelMessage);
    return text;
}

// The socket of one conversation, closed with it.
class Socket {
public:
    explicit Socket(bool asRoot)
    {
        if (asRoot)
            raiseEffectiveIds();
        m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        m_openError = errno;
        if (asRoot)
            lowerEffectiveIds();
        if (m_fd < 0)
            return;
        const int on = 1;
        // The kernel's reason comes with the error, without the request echoed.
        setsockopt(m_fd, SOL_NETLINK, NETLINK_EXT_ACK, &on, sizeof on);
        setsockopt(m_fd, SOL_NETLINK, NETLINK_CAP_ACK, &on, sizeof on);
        const timeval timeout { answerTimeoutSeconds, 0 };
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    // 0, or the errno of the open.
    int openError() const { return m_fd < 0 ? m_openError : 0; }

    int send(const QByteArray &bytes, bool asRoot) const
    {
        sockaddr_nl kernel {};
        kernel.nl_family = AF_NETLINK;
        if (asRoot)
            raiseEffectiveIds();
        const ssize_t sent = ::sendto(m_fd, bytes.constData(), static_cast<size_t>(bytes.size()), 0,
            reinterpret_cast<const sockaddr *>(&kernel), sizeof kernel);
        const int error = errno;
        if (asRoot)
            lowerEffectiveIds();
        return sent == bytes.size() ? 0 : (sent < 0 ? error : EMSGSIZE);
    }

    // One datagram of the reply, empty with the errno set on failure.
    QByteArray receive(int *error) const
    {
        const ssize_t size = ::recv(m_fd, nullptr, 0, MSG_PEEK | MSG_TRUNC);
        if (size <= 0) {
            *error = size < 0 ? errno : EPIPE;
            return {};
        }
        QByteArray datagram(static_cast<int>(size), '\0');
        const ssize_t read = ::recv(m_fd, datagram.data(), static_cast<size_t>(size), 0);
        if (read != size) {
            *error = read < 0 ? errno : EPIPE;
            return {};
        }
        *error = 0;
        return datagram;
    }

private:
    int m_fd = -1;
    int m_openError = 0;
};

// The kernel's own words on an error, sent beside it when it has any.
QString kernelMessage(const nlmsghdr *header)
{
    if (!(header->nlmsg_flags & NLM_F_ACK_TLVS))
        return {};
    const auto *error = static_cast<const nlmsgerr *>(NLMSG_DATA(header));
    std::size_t offset = NLMSG_HDRLEN + sizeof(nlmsgerr);
    if (!(header->nlmsg_flags & NLM_F_CAPPED))
        offset += error->msg.nlmsg_len - NLMSG_HDRLEN;
    const char *bytes = reinterpret_cast<const char *>(header);
    while (offset + NLA_HDRLEN <= header->nlmsg_len) {
        nlattr attribute {};
        std::memcpy(&attribute, bytes + offset, sizeof attribute);
        if (attribute.nla_len < NLA_HDRLEN || offset + attribute.nla_len > header->nlmsg_len)
            break;
        if (attribute.nla_type == NLMSGERR_ATTR_MSG)
            return QString::fromUtf8(bytes + offset + NLA_HDRLEN,
                static_cast<int>(
                    strnlen(bytes + offset + NLA_HDRLEN, attribute.nla_len - NLA_HDRLEN)));
        offset += NLA_ALIGN(attribute.nla_len);
    }
    return {};
}

RouteNetlink::Answer answerOf(const nlmsghdr *header)
{
    const auto *error = static_cast<const nlmsgerr *>(NLMSG_DATA(header));
    if (error->error == 0)
        return {};
    return { -error->error, errorText(-error->error, kernelMessage(header)) };
}

std::uint32_t firstSequence(int count)
{
    static std::uint32_t next = 1;
    const std::uint32_t first = next;
    next += static_cast<std::uint32_t>(count);
    return first;
}

} // namespace

QList<RouteNetlink::Answer> RouteNetlink::exchange(const QList<NetlinkRequest> &requests)
{
    if (requests.isEmpty())
        return {};
    const std::uint32_t first = firstSequence(requests.size());
    QByteArray batch;
    for (int index = 0; index < requests.size(); ++index) {
        qDebug().noquote() << "Netlink: ip" << requests[index].description();
        batch += requests[index].message(first + static_cast<std::uint32_t>(index));
    }
    QList<Answer> answers;
    QList<bool> answered;
    for (int index = 0; index < requests.size(); ++index) {
        answers.append({ ETIMEDOUT, errorText(ETIMEDOUT) });
        answered.append(false);
    }
    const Socket socket(true);
    int error = socket.openError();
    if (error != 0) {
        for (Answer &answer : answers)
            answer = { error,
                QStringLiteral("Cannot open netlink socket: %1")
                    .arg(QString::fromLocal8Bit(strerror(error))) };
    } else {
        error = socket.send(batch, true);
        int waiting = error == 0 ? requests.size() : 0;
        if (error != 0)
            for (Answer &answer : answers)
                answer = { error, errorText(error) };
        while (waiting > 0) {
            const QByteArray datagram = socket.receive(&error);
            if (datagram.isEmpty()) {
                for (int index = 0; index < answers.size(); ++index)
                    if (!answered[index])
                        answers[index] = { error, errorText(error) };
                break;
            }
            int left = datagram.size();
            for (auto header = reinterpret_cast<const nlmsghdr *>(datagram.constData());
                 NLMSG_OK(header, left); header = NLMSG_NEXT(header, left)) {
                const std::uint32_t index = header->nlmsg_seq - first;
                if (header->nlmsg_type != NLMSG_ERROR || index >= std::uint32_t(requests.size())
                    || answered[int(index)] || header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
                    continue;
                answers[int(index)] = answerOf(header);
                answered[int(index)] = true;
                --waiting;
            }
        }
    }
    for (int index = 0; index < requests.size(); ++index)
        if (!answers[index].succeeded())
            qDebug().noquote() << "Netlink: ip" << requests[index].description() << "==>>"
                               << answers[index].text;
    return answers;
}

RouteNetlink::Answer RouteNetlink::query(
    const NetlinkRequest &request, const std::function<void(const nlmsghdr &)> &reader)
{
    const Socket socket(false);
    if (socket.openError() != 0)
        return { socket.openError(),
            QStringLiteral("Cannot open netlink socket: %1")
                .arg(QString::fromLocal8Bit(strerror(socket.openError()))) };
    const std::uint32_t sequence = firstSequence(1);
    const QByteArray message = request.message(sequence);
    int error = socket.send(message, false);
    if (error != 0)
        return { error, errorText(error) };
    const bool dump
        = reinterpret_cast<const nlmsghdr *>(message.constData())->nlmsg_flags & NLM_F_DUMP;
    for (;;) {
        const QByteArray datagram = socket.receive(&error);
        if (datagram.isEmpty())
            return { error, errorText(error) };
        int left = datagram.size();
        for (auto header = reinterpret_cast<const nlmsghdr *>(datagram.constData());
             NLMSG_OK(header, left); header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_seq != sequence)
                continue;
            if (header->nlmsg_type == NLMSG_DONE)
                return {};
            if (header->nlmsg_type == NLMSG_ERROR) {
                if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
                    return { EPROTO, errorText(EPROTO) };
                return answerOf(header);
            }
            reader(*header);
            if (!dump)
                return {};
        }
    }
}
