#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <cstddef>
#include <cstdint>

// One rtnetlink request: the message header, the family header and its
// attributes, with the words ip would take for it, so the log still names
// what is changed.
class NetlinkRequest {
public:
    NetlinkRequest(std::uint16_t type, std::uint16_t flags, const void *header, std::size_t size,
        const QString &description);

    void addAttribute(std::uint16_t type, const void *data, std::size_t size);
    void addAttribute(std::uint16_t type, const QByteArray &data);
    void addAttribute(std::uint16_t type, std::uint32_t value);
    // The address's bytes in network order, 4 or 16 of them.
    void addAttribute(std::uint16_t type, const QHostAddress &address);
    // Attributes added between the two calls nest inside the one begun.
    void beginNested(std::uint16_t type);
    void endNested();

    // The whole message, numbered for its answer.
    QByteArray message(std::uint32_t sequence) const;
    QString description() const { return m_description; }

private:
    QByteArray m_body;
    std::uint16_t m_type;
    std::uint16_t m_flags;
    int m_nestedAt = -1;
    QString m_description;
};
