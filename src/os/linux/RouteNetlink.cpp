/*
 * Sends routing requests to the kernel and turns its replies into answers made of an errno and a
 * text. A batch of changes goes through exchange and converse, which match replies to requests by
 * sequence number, whatever order they come in. A read goes through query, which hands reply
 * messages to the caller's reader until the reply is complete. Both take their numbers from the
 * one counter in firstSequence.
 */
#include "os/linux/RouteNetlink.h"

#include "os/linux/NetlinkSocket.h"

#include <QDebug>
#include <QVector>
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <optional>

namespace {

// Takes a positive errno: 17 gives "RTNETLINK answers: File exists", with the kernel's message in
// parentheses after it when there is one.
QString errorText(int error, const QString &kernelMessage = QString())
{
    QString text
        = QStringLiteral("RTNETLINK answers: %1").arg(QString::fromLocal8Bit(strerror(error)));
    if (!kernelMessage.isEmpty())
        text += QStringLiteral(" (%1)").arg(kernelMessage);
    return text;
}

// The kernel's own words on an error, sent beside it when it has any.
QString kernelMessage(const nlmsghdr *header)
{
    if (!(header->nlmsg_flags & NLM_F_ACK_TLVS))
        return {};
    const auto *error = static_cast<const nlmsgerr *>(NLMSG_DATA(header));
    // The attributes follow the error code and the echoed request. The first sum is 16 + 20 = 36
    // and already covers the request's header, so an uncapped request of 52 bytes adds only its 36
    // bytes of payload, giving 72.
    std::size_t offset = NLMSG_HDRLEN + sizeof(nlmsgerr);
    if (!(header->nlmsg_flags & NLM_F_CAPPED))
        offset += error->msg.nlmsg_len - NLMSG_HDRLEN;
    const char *bytes = reinterpret_cast<const char *>(header);
    while (offset + NLA_HDRLEN <= header->nlmsg_len) {
        nlattr attribute {};
        std::memcpy(&attribute, bytes + offset, sizeof attribute);
        // A length below the attribute header's would stall the walk or make the text length below
        // wrap around, and one past the message would read beyond it.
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

// The kernel sends the errno negated, so -17 becomes 17, and 0 is a plain acknowledgement. The
// caller must have checked that the message is long enough for an nlmsgerr.
RouteNetlink::Answer answerOf(const nlmsghdr *header)
{
    const auto *error = static_cast<const nlmsgerr *>(NLMSG_DATA(header));
    if (error->error == 0)
        return {};
    return { -error->error, errorText(-error->error, kernelMessage(header)) };
}

// NLMSG_OK with the length kept signed, so that NLMSG_NEXT past an unpadded
// last message ends the walk, and without comparing signed with unsigned.
bool holdsMessage(const nlmsghdr *header, int left)
{
    // With an unpadded last message of 37 bytes, NLMSG_NEXT takes off 40 and leaves -3. The signed
    // first test stops there, before the header is read or left is cast to unsigned.
    return left >= int(sizeof(nlmsghdr)) && header->nlmsg_len >= sizeof(nlmsghdr)
        && header->nlmsg_len <= unsigned(left);
}

// Reserves count numbers in a row: from 1, a batch of three gets 1 to 3 and the next call starts
// at 4.
std::uint32_t firstSequence(int count)
{
    static std::uint32_t next = 1;
    const std::uint32_t first = next;
    next += static_cast<std::uint32_t>(count);
    return first;
}

RouteNetlink::Answer openFailure(int error)
{
    return { error,
        QStringLiteral("Cannot open netlink socket: %1")
            .arg(QString::fromLocal8Bit(strerror(error))) };
}

// Sends the batch and reads an answer for each of its requests; those still
// unanswered when the conversation fails get its error.
QList<RouteNetlink::Answer> converse(
    const NetlinkSocket &socket, const QByteArray &batch, std::uint32_t first, int count)
{
    // An empty optional means no answer yet, which an Answer alone could not tell from success.
    QVector<std::optional<RouteNetlink::Answer>> answers(count);
    int error = socket.send(batch);
    int waiting = count;
    while (error == 0 && waiting > 0) {
        const QByteArray datagram = socket.receive(&error);
        int left = datagram.size();
        for (auto header = reinterpret_cast<const nlmsghdr *>(datagram.constData());
             holdsMessage(header, left); header = NLMSG_NEXT(header, left)) {
            // The subtraction is unsigned, so one range test covers both sides: with first 5 and
            // count 3, number 7 is index 2, while 4 wraps to a huge index and is skipped. That
            // test must come before the lookup in answers. A second answer to a request is skipped
            // too, so waiting drops once per request.
            const std::uint32_t index = header->nlmsg_seq - first;
            if (header->nlmsg_type != NLMSG_ERROR || index >= std::uint32_t(count)
                || answers[int(index)] || header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
                continue;
            answers[int(index)] = answerOf(header);
            --waiting;
        }
    }
    QList<RouteNetlink::Answer> result;
    // The loop ends without an error only when nothing is waiting, so error is not 0 wherever it
    // fills a gap here.
    for (const std::optional<RouteNetlink::Answer> &answer : answers)
        result.append(answer ? *answer : RouteNetlink::Answer { error, errorText(error) });
    return result;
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
    const NetlinkSocket socket(true);
    // A socket that did not open still gives one answer per request, which the indexing below
    // relies on.
    const QList<Answer> answers = socket.openError() != 0
        ? QVector<Answer>(requests.size(), openFailure(socket.openError())).toList()
        : converse(socket, batch, first, requests.size());
    for (int index = 0; index < requests.size(); ++index)
        if (!answers[index].succeeded())
            qDebug().noquote() << "Netlink: ip" << requests[index].description() << "==>>"
                               << answers[index].text;
    return answers;
}

// The reader runs inside this call, on a message that lies in the receive buffer, so it must copy
// what it wants to keep. It may have seen part of a dump before an error is returned.
RouteNetlink::Answer RouteNetlink::query(
    const NetlinkRequest &request, const std::function<void(const nlmsghdr &)> &reader)
{
    const NetlinkSocket socket(false);
    if (socket.openError() != 0)
        return openFailure(socket.openError());
    const std::uint32_t sequence = firstSequence(1);
    const QByteArray message = request.message(sequence);
    int error = socket.send(message);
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
             holdsMessage(header, left); header = NLMSG_NEXT(header, left)) {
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
            // A request for one object is complete with its first message; a dump goes on until
            // NLMSG_DONE or an error.
            if (!dump)
                return {};
        }
    }
}
