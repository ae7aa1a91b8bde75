#pragma once

#include "LabProcess.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

namespace kelvoran::test {

class NetworkLab;

// What the client sends over the ISP's link, captured in "isp", and whether
// the OpenVPN packets in it show in the clear. A plain connection is checked
// first: the first bytes of its packets (OpenVPN's opcodes) are the ones no
// scrambled connection may show.
//
//   OpenVpnWireCapture capture(lab);  // as root, once
//   capture.restart();                // before each connection
//   ... connect, send traffic through the tunnel ...
//   const QString fault = capture.check("udp", port, method);
//   QVERIFY2(fault.isEmpty(), qPrintable(fault));
class OpenVpnWireCapture {
public:
    explicit OpenVpnWireCapture(NetworkLab &lab);
    ~OpenVpnWireCapture();
    OpenVpnWireCapture(const OpenVpnWireCapture &) = delete;
    OpenVpnWireCapture &operator=(const OpenVpnWireCapture &) = delete;

    // The rows of a test that connects to each scrambled server of the lab:
    // "protocol", "port" and "method", the plain UDP server first, whose
    // packets show what the scrambled rows must not.
    static void addRows();

    bool isRunning() const;
    // Forgets what the client has sent so far.
    void restart();
    // What is wrong with what the client sent since the last restart() or
    // check(), empty when nothing is: it sent something, all of it to a server
    // went to protocol and port, and the first byte of each OpenVPN packet is
    // an opcode in the clear (method empty; remembered) or none that the
    // plain connection showed (a scramble method).
    QString check(const QString &protocol, int port, const QString &method);

private:
    // One packet the client sent toward the ISP.
    struct Sent {
        QString protocol;
        QString destination;
        int port = 0;
        QByteArray data;
    };

    QList<Sent> sentSinceLastCall();
    static bool firstBytes(
        const QList<Sent> &sent, const QString &protocol, int port, QSet<int> &bytes);
    static QString toText(const QSet<int> &bytes);

    LabProcess m_capture;
    bool m_ready = false;
    int m_offset = 0;
    int m_marks = 0;
    QSet<int> m_plainFirstBytes;
};

} // namespace kelvoran::test
