#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

// Measures the round-trip time to one host.
class LatencyCheck : public QObject {
    Q_OBJECT

public:
    // Results of latency() other than a round-trip time (0 or more).
    static constexpr int noPingProgram = -1;
    static constexpr int invalidHost = -2;
    static constexpr int noAnswer = -10;

    // Results of parseReply() other than a round-trip time.
    static constexpr int notOurReply = -2;
    static constexpr int timeToLiveExpired = -10;

    // The operations of one ICMP echo. They return 0 on success and -1 on
    // failure unless said otherwise, and log every failure.

    // The 16-bit Internet checksum of RFC 1071, in the byte order of the
    // buffer: copied into a packet as it is.
    virtual quint16 checksum(const char *buffer, int length) = 0;
    // Opens an ICMP socket with the time to live and finds the host's IPv4
    // address, by its dotted form or its name.
    virtual int openSocket(const QString &host, int timeToLive, int &socket, QHostAddress &address)
        = 0;
    // Writes an echo request for the socket opened last; returns its checksum.
    virtual quint16 buildEchoRequest(char *packet, int length, int sequenceNumber) = 0;
    virtual int send(int socket, const QHostAddress &address, const char *packet, int length) = 0;
    // Waits up to the time-out for one datagram; returns its length.
    virtual int receive(
        int socket, QHostAddress &address, char *buffer, int length, int timeoutMicroseconds)
        = 0;
    // The round-trip time in whole milliseconds of our echo reply, or
    // notOurReply, timeToLiveExpired or -1.
    virtual int parseReply(const char *buffer, int length, const QHostAddress &address) = 0;
    virtual int allocateBuffers(QByteArray &packet, QByteArray &reply, int packetSize) = 0;

    // The round-trip time in whole milliseconds, or one of the results above.
    // Waits up to the time-out for the measurement to start and as long again
    // for it to end.
    virtual int latency(const QString &host, int timeoutMicroseconds) = 0;

    // A host is handed to a program as its last argument: one that starts
    // with "-" would be read as an option instead.
    static bool isValidHost(const QString &host);
};
