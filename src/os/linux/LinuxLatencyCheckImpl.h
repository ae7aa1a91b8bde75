#pragma once

#include "os/LatencyCheck.h"

#include <QByteArray>
#include <QStringList>

// Runs the system's ping program once, as the user the process runs as, and
// reads the round-trip time it prints. Without a ping program it sends one
// ICMP echo itself.
class LinuxLatencyCheckImpl : public LatencyCheck {
    Q_OBJECT

public:
    // Where ping is looked for, in this order; the search path is never used.
    static QStringList defaultPingCandidates();

    static constexpr int echoRequestSize = 32;
    static constexpr int replyBufferSize = 1056;
    static constexpr int echoTimeToLive = 30;

    explicit LinuxLatencyCheckImpl(const QStringList &pingCandidates = defaultPingCandidates());

    quint16 checksum(const char *buffer, int length) override;
    int openSocket(
        const QString &host, int timeToLive, int &socket, QHostAddress &address) override;
    quint16 buildEchoRequest(char *packet, int length, int sequenceNumber) override;
    int send(int socket, const QHostAddress &address, const char *packet, int length) override;
    int receive(int socket, QHostAddress &address, char *buffer, int length,
        int timeoutMicroseconds) override;
    int parseReply(const char *buffer, int length, const QHostAddress &address) override;
    int allocateBuffers(QByteArray &packet, QByteArray &reply, int packetSize) override;

    int latency(const QString &host, int timeoutMicroseconds) override;

    // One echo with the operations above: the round-trip time, noAnswer, or
    // noPingProgram when no ICMP socket can be opened.
    int echoLatency(const QString &host, int timeoutMicroseconds);

    // The time after the first "time=" up to the next "ms", rounded to whole
    // milliseconds ("time=0.119 ms" gives 0), or noAnswer when there is none.
    static int parseRoundTripTime(const QByteArray &pingOutput);

    // Whether the socket opened last is an unprivileged datagram socket,
    // whose replies come without their IP header.
    bool isDatagramSocket() const { return m_datagramSocket; }
    // The echo identifier that replies to us carry.
    quint16 identifier() const { return m_identifier; }

private:
    int pingProgramLatency(const QString &ping, const QString &host, int timeoutMicroseconds);

    QStringList m_pingCandidates;
    bool m_datagramSocket = false;
    quint16 m_identifier;
    // The time to live of the last datagram socket reply; raw replies carry
    // their own IP header.
    int m_replyTimeToLive = -1;
};
