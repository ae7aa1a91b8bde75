/*
 * Runs a packet capture in the ISP's namespace and judges from its text output whether the
 * client's OpenVPN packets can be recognised by their first bytes. The constructor starts the
 * capture and waits for it; check() takes the packets printed since the previous call, collects
 * the first byte of each OpenVPN packet and compares them with those of the plain connection. The
 * same object has to check the plain connection first. restart() and check() share one read
 * offset, so what one has consumed the other does not see again.
 */
#include "OpenVpnWireCapture.h"

#include "NetworkLab.h"

#include <QStringList>
#include <QTest>
#include <algorithm>

namespace kelvoran::test {

OpenVpnWireCapture::OpenVpnWireCapture(NetworkLab &lab)
    : m_capture(lab.isp().start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral("-c"), QString::fromUtf8(NetworkLab::tools()), QStringLiteral("capture"),
            lab.captureInterface(), QStringLiteral("payloads") }))
{
    m_ready = m_capture.waitFor("ready\n");
}

OpenVpnWireCapture::~OpenVpnWireCapture()
{
    m_capture.stop();
}

void OpenVpnWireCapture::addRows()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("method");
    QTest::newRow("plain UDP, for comparison") << "udp" << NetworkLab::udpPort() << "";
    for (const NetworkLab::ScrambledServer &server : NetworkLab::scrambledServers())
        QTest::addRow("%s %s", qPrintable(server.protocol), qPrintable(server.method))
            << server.protocol << server.port << server.method;
}

bool OpenVpnWireCapture::isRunning() const
{
    return m_ready && m_capture.isRunning();
}

void OpenVpnWireCapture::restart()
{
    // Reading moves the offset past the packets, so dropping the result is all it takes to forget
    // them.
    sentSinceLastCall();
}

QString OpenVpnWireCapture::check(const QString &protocol, int port, const QString &method)
{
    const QList<Sent> sent = sentSinceLastCall();
    if (sent.isEmpty())
        return QStringLiteral("the capture saw nothing the client sent");
    QSet<int> bytes;
    if (!firstBytes(sent, protocol, port, bytes))
        return QStringLiteral("the TCP stream does not split into packets by length prefix");
    if (bytes.isEmpty())
        return QStringLiteral("nothing went to the server's port");
    // The upper five bits of the first byte are the opcode, the lower three the key id: 7 << 3 is
    // 0x38, the client's reset, and 9 << 3 is 0x48, a data packet.
    if (method.isEmpty()) {
        m_plainFirstBytes = bytes;
        // OpenVPN's opcodes in the clear: the client's reset, control,
        // acknowledgement and data packets, key id 0.
        if (!bytes.contains(0x38) || !bytes.contains(0x48))
            return "no plain OpenVPN opcodes: " + toText(bytes);
    } else if (m_plainFirstBytes.isEmpty()) {
        return QStringLiteral("the plain connection must be checked first");
    } else if (bytes.intersects(m_plainFirstBytes)) {
        return "opcodes in the clear: " + toText(bytes) + " / plain " + toText(m_plainFirstBytes);
    }
    const QString expected = protocol + ' ' + QString::number(port);
    // Only packets to the VPN servers have to match; those to other addresses are passed over.
    for (const Sent &packet : sent) {
        const QString seen = packet.protocol + ' ' + QString::number(packet.port);
        if (NetworkLab::serverAddresses().contains(packet.destination) && seen != expected)
            return "a packet to " + packet.destination + " went to " + seen + ", not " + expected;
    }
    return QString();
}

// "payload PROTO SRC SPORT DST DPORT HEX" of the client's packets after a
// mark the capture echoes once it has seen everything before it.
QList<OpenVpnWireCapture::Sent> OpenVpnWireCapture::sentSinceLastCall()
{
    // The count makes each mark new, so the echo of an earlier one cannot end the wait.
    const QByteArray mark = "mark wire " + QByteArray::number(++m_marks) + "\n";
    m_capture.write(mark);
    m_capture.waitFor(mark, 5000);
    const QByteArray output = m_capture.output();
    const QList<QByteArray> lines = output.mid(m_offset).split('\n');
    m_offset = output.size();
    QList<Sent> sent;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        // Seven fields make a packet line, so the echoed marks drop out here too.
        if (fields.size() != 7 || fields[0] != "payload"
            || fields[2] != NetworkLab::clientAddress().toLatin1())
            continue;
        sent << Sent { QString::fromLatin1(fields[1]), QString::fromLatin1(fields[4]),
            fields[5].toInt(), QByteArray::fromHex(fields[6]) };
    }
    return sent;
}

// The first byte of every OpenVPN packet in what the client sent to the
// port: each datagram, or each packet of the TCP stream by its length prefix
// (false when the stream does not split into packets that way).
bool OpenVpnWireCapture::firstBytes(
    const QList<Sent> &sent, const QString &protocol, int port, QSet<int> &bytes)
{
    // TCP segments are joined before splitting, since one may hold several OpenVPN packets or a
    // part of one.
    QByteArray stream;
    for (const Sent &packet : sent) {
        if (packet.protocol != protocol || packet.port != port)
            continue;
        if (protocol == QLatin1String("udp"))
            bytes << quint8(packet.data[0]);
        else
            stream += packet.data;
    }
    for (int at = 0; at < stream.size();) {
        if (at + 2 > stream.size())
            return false;
        // The prefix is big-endian and does not count itself: 00 0e 38 is a packet of 14 bytes
        // starting with 0x38, and the next prefix lies 16 bytes on.
        const int size = quint8(stream[at]) << 8 | quint8(stream[at + 1]);
        if (size == 0 || at + 2 + size > stream.size())
            return false;
        bytes << quint8(stream[at + 2]);
        at += 2 + size;
    }
    return true;
}

QString OpenVpnWireCapture::toText(const QSet<int> &bytes)
{
    // A QSet has no fixed order; sorted, the same bytes give the same message, 0x48 and 0x38
    // giving "38 48".
    QList<int> sorted = bytes.values();
    std::sort(sorted.begin(), sorted.end());
    QStringList texts;
    for (const int byte : sorted)
        texts << QString::number(byte, 16);
    return texts.join(' ');
}

} // namespace kelvoran::test
