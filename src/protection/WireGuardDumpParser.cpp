/*
 * Turns tab-separated dump lines into interface records with their peers attached. parse() takes
 * the first line as the interface and the rest as its peers, while parseAll() tells them apart by
 * the leading link name and strips it, so both feed the same two line parsers. Only a wrong number
 * of fields ends a parse; a value that cannot be read is replaced by a default or skipped.
 */
#include "protection/WireGuardDumpParser.h"

#include <QDebug>
#include <QTextStream>

#include <limits>

namespace {

const QString none = QStringLiteral("(none)");
const int interfaceFields = 4;
const int peerFields = 8;

bool hasFieldCount(const QStringList &fields, int expected)
{
    if (fields.size() == expected)
        return true;
    qWarning() << "Expected" << expected << "fields but got" << fields.size() << "Bailing out.";
    return false;
}

QList<CidrAddress> allowedIpsOf(const QString &field)
{
    QList<CidrAddress> allowedIps;
    // The marker for an empty list is handled before splitting, so it is not taken for a network.
    if (field == none)
        return allowedIps;
    for (const QString &part : field.split(QLatin1Char(','))) {
        const CidrAddress network(part);
        // A bad entry costs only itself; the other networks of the peer are kept.
        if (network.isNull())
            qWarning() << "Skipping invalid CidrAddress" << part;
        else
            allowedIps.append(network);
    }
    return allowedIps;
}

// Anything but a number of seconds counts as no handshake at all. A number
// before the epoch, or one whose milliseconds overflow, would read as some
// plausible date (both -1 and 2^63-1 as the last second of 1969).
QDateTime handshakeOf(const QString &field)
{
    bool isNumber = false;
    const qint64 seconds = field.toLongLong(&isNumber, 10);
    // Zero stands for a peer that has not shaken hands yet, so it gives a null date without a
    // warning.
    if (!isNumber || seconds == 0)
        return QDateTime();
    // Dividing the limit avoids the overflow that multiplying the input could cause: the largest
    // accepted value is 9223372036854775.
    const qint64 largestSeconds = std::numeric_limits<qint64>::max() / 1000;
    if (seconds > 0 && seconds <= largestSeconds) {
        const QDateTime time = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        if (time.isValid() && time.toSecsSinceEpoch() == seconds)
            return time;
    }
    qWarning() << "Ignoring a latest handshake out of range:" << field;
    return QDateTime();
}

} // namespace

void WireGuardDumpParser::parse(const QString &interfaceName, const QByteArray &dump)
{
    // Cleared first, so a failed parse leaves no records of an earlier dump. An empty dump leaves
    // the list empty.
    m_interfaces.clear();
    QTextStream stream(dump);
    stream.setCodec("UTF-8");
    while (!stream.atEnd()) {
        const QStringList fields = stream.readLine().split(QLatin1Char('\t'));
        // The empty list marks the first line; once the interface is appended, each further line
        // must be a peer.
        if (m_interfaces.isEmpty()) {
            const auto interface = parseInterface(interfaceName, fields);
            if (!interface) {
                qWarning() << "Cannot parse interface, bailing out!";
                return;
            }
            m_interfaces.append(*interface);
        } else {
            const auto peer = parsePeer(fields);
            if (!peer) {
                qWarning() << "Cannot parse peer, bailing out!";
                return;
            }
            m_interfaces.last().appendPeer(*peer);
        }
    }
}

void WireGuardDumpParser::parseAll(const QByteArray &dump)
{
    m_interfaces.clear();
    QTextStream stream(dump);
    stream.setCodec("UTF-8");
    while (!stream.atEnd()) {
        const QString line = stream.readLine();
        const QStringList fields = line.split(QLatin1Char('\t'));
        // The whole first field decides: a link named like the start of
        // another ("wg0", "wg01") begins a record of its own.
        if (!m_interfaces.isEmpty() && fields.first() == m_interfaces.last().name()) {
            // Without the name, a peer line of nine fields leaves the eight that parsePeer()
            // expects.
            const auto peer = parsePeer(fields.mid(1));
            if (!peer) {
                qWarning() << "Cannot parse peer, bailing out!";
                return;
            }
            m_interfaces.last().appendPeer(*peer);
        } else {
            // Only the last record is compared, so the lines of one link must follow each other.
            // Interface lines have five fields here, four after the name. A blank line splits into
            // a single empty field, leaves none and ends the parse.
            const auto interface = parseInterface(fields.first(), fields.mid(1));
            if (!interface) {
                qWarning() << "Cannot parse interface, bailing out!";
                return;
            }
            m_interfaces.append(*interface);
        }
    }
}

std::optional<WireGuardInterfaceDump> WireGuardDumpParser::parseInterface(
    const QString &name, const QStringList &fields)
{
    if (!hasFieldCount(fields, interfaceFields))
        return std::nullopt;

    bool isNumber = false;
    int port = fields.at(2).toInt(&isNumber, 10);
    if (!isNumber) {
        qWarning() << "Can not parse port of wire guard interface" << name
                   << ", value is not an integer:" << fields.at(2);
        // An unreadable port does not reject the interface; it is kept with port 0.
        port = 0;
    }

    int fwmark = -1;
    const bool hasFwmark = fields.at(3) != QLatin1String("off");
    if (hasFwmark) {
        // Base 16 accepts the 0x prefix: "0xca6c" gives 51820.
        fwmark = fields.at(3).toInt(&isNumber, 16);
        if (!isNumber) {
            qWarning() << "Can not parse fwmark of wire guard interface" << name
                       << ", value is not an integer:" << fields.at(3);
            // hasFwmark stays true here, so an unreadable mark (0) differs from one that is off
            // (-1).
            fwmark = 0;
        }
    }
    return WireGuardInterfaceDump(name, fields.at(0), fields.at(1), port, fwmark, hasFwmark);
}

std::optional<WireGuardPeerDump> WireGuardDumpParser::parsePeer(const QStringList &fields)
{
    if (!hasFieldCount(fields, peerFields))
        return std::nullopt;

    const QString &presharedKey = fields.at(1);
    const QString &endpoint = fields.at(2);
    // The counters and the keepalive are converted unchecked: text that is no number, such as
    // "off" for the keepalive, becomes 0.
    return WireGuardPeerDump(fields.at(0), presharedKey == none ? QString() : presharedKey,
        endpoint == none ? Endpoint() : Endpoint(endpoint), allowedIpsOf(fields.at(3)),
        handshakeOf(fields.at(4)), fields.at(5).toULongLong(), fields.at(6).toULongLong(),
        fields.at(7).toInt());
}
