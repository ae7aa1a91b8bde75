/*
 * Builds a netlink message in memory. The constructor starts the body with the family header, each
 * addAttribute() appends to it, and message() puts the message header in front. Every piece is
 * padded to the alignment, because the reader finds the next one by rounding up the length of the
 * last.
 */
#include "os/linux/NetlinkRequest.h"

#include <QtEndian>
#include <cstring>
#include <linux/netlink.h>

namespace {

// Rounds the length up to a multiple of 4 with zero bytes: 5 bytes become 8, and 8 stay 8.
void padToAlignment(QByteArray &bytes)
{
    bytes.append(NLMSG_ALIGN(bytes.size()) - bytes.size(), '\0');
}

} // namespace

NetlinkRequest::NetlinkRequest(std::uint16_t type, std::uint16_t flags, const void *header,
    std::size_t size, const QString &description)
    : m_body(static_cast<const char *>(header), static_cast<int>(size)),
      m_type(type),
      m_flags(flags),
      m_description(description)
{
    padToAlignment(m_body);
}

void NetlinkRequest::addAttribute(std::uint16_t type, const void *data, std::size_t size)
{
    nlattr attribute {};
    attribute.nla_type = type;
    // The length counts the attribute's header and data but not the padding: 5 bytes of data give
    // 9, though 12 are taken up.
    attribute.nla_len = static_cast<std::uint16_t>(NLA_HDRLEN + size);
    m_body.append(reinterpret_cast<const char *>(&attribute), sizeof attribute);
    padToAlignment(m_body);
    m_body.append(static_cast<const char *>(data), static_cast<int>(size));
    padToAlignment(m_body);
}

void NetlinkRequest::addAttribute(std::uint16_t type, const QByteArray &data)
{
    addAttribute(type, data.constData(), static_cast<std::size_t>(data.size()));
}

void NetlinkRequest::addAttribute(std::uint16_t type, std::uint32_t value)
{
    addAttribute(type, &value, sizeof value);
}

void NetlinkRequest::addAttribute(std::uint16_t type, const QHostAddress &address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 value = qToBigEndian(address.toIPv4Address());
        addAttribute(type, &value, sizeof value);
        return;
    }
    const Q_IPV6ADDR value = address.toIPv6Address();
    addAttribute(type, value.c, sizeof value.c);
}

void NetlinkRequest::beginNested(std::uint16_t type)
{
    // An offset and not a pointer, since appending may move the buffer. There is only one, so a
    // nest must be ended before the next begins.
    m_nestedAt = m_body.size();
    addAttribute(type, nullptr, 0);
}

void NetlinkRequest::endNested()
{
    // The length written by beginNested() covered the header alone. It is now replaced by the
    // distance to the end of the body: one 4-byte attribute inside gives 4 + 8 = 12.
    nlattr attribute {};
    std::memcpy(&attribute, m_body.constData() + m_nestedAt, sizeof attribute);
    attribute.nla_len = static_cast<std::uint16_t>(m_body.size() - m_nestedAt);
    std::memcpy(m_body.data() + m_nestedAt, &attribute, sizeof attribute);
    m_nestedAt = -1;
}

// Leaves the body untouched, so the same request can be produced again under another number.
QByteArray NetlinkRequest::message(std::uint32_t sequence) const
{
    nlmsghdr header {};
    header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_HDRLEN + m_body.size());
    header.nlmsg_type = m_type;
    header.nlmsg_flags = m_flags;
    header.nlmsg_seq = sequence;
    QByteArray bytes(reinterpret_cast<const char *>(&header), sizeof header);
    padToAlignment(bytes);
    return bytes + m_body;
}
