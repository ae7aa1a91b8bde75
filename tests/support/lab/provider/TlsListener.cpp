/*
 * Accepts connections on one address and hands each to the owner's callback as a QSslSocket set up
 * with the switches in force at that moment. With TLS 1.2 only, a connection first waits in
 * screen, which peeks at the client's hello and either passes it on to startTls or refuses it.
 * apply changes the switches between connections; sockets already handed over keep theirs.
 */
#include "TlsListener.h"

#include <QJsonObject>
#include <QSocketNotifier>
#include <QSslConfiguration>
#include <QSslSocket>
#include <algorithm>
#include <sys/socket.h>
#include <unistd.h>

TlsListener::TlsListener(const QHostAddress &address, quint16 port,
    QMap<QString, Identity> identities, std::function<void(QSslSocket *, int)> accepted)
    : m_address(address),
      m_port(port),
      m_identities(std::move(identities)),
      m_accepted(std::move(accepted))
{
}

QString TlsListener::name() const
{
    return m_address.toString() + ":" + QString::number(m_port);
}

bool TlsListener::open()
{
    return isListening() || listen(m_address, m_port);
}

// Replaces the whole set: a switch that is absent returns to its default, so an empty object
// restores the "lab" certificate, TLS 1.2 or later, no idle limit and an open port. Names and
// certificate are checked before anything changes.
bool TlsListener::apply(const QJsonObject &fault, QString *error)
{
    for (const QString &key : fault.keys()) {
        if (key != "certificate" && key != "tls12Only" && key != "refuse" && key != "plain"
            && key != "keepAliveMs") {
            *error = key + " is a switch of a path, not of a listener";
            return false;
        }
    }
    const QString certificate = fault.value("certificate").toString("lab");
    if (!m_identities.contains(certificate)) {
        *error = "no certificate of kind " + certificate;
        return false;
    }
    m_certificate = certificate;
    m_tls12Only = fault.value("tls12Only").toBool();
    m_plain = fault.value("plain").toBool();
    m_keepAliveMs = fault.value("keepAliveMs").toInt();
    // A closed listening socket makes the kernel refuse with a reset.
    if (fault.value("refuse").toBool()) {
        close();
    } else if (!open()) {
        *error = "cannot listen again on " + name() + ": " + errorString();
        return false;
    }
    return true;
}

void TlsListener::incomingConnection(qintptr descriptor)
{
    // Plain wins over TLS 1.2 only, as a plain connection has no hello to inspect.
    if (m_tls12Only && !m_plain)
        screen(descriptor);
    else
        startTls(descriptor);
}

void TlsListener::screen(qintptr descriptor)
{
    auto *notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier, descriptor] {
        char buffer[16384];
        // Peeking leaves the bytes in the kernel, so the TLS handshake can read the same hello
        // again from its start.
        const ssize_t got = ::recv(int(descriptor), buffer, sizeof buffer, MSG_PEEK);
        const Offer offered = got > 0 ? offer(QByteArray(buffer, int(got))) : Offer::Other;
        // The unread bytes make the notifier fire again, and the next peek sees them with whatever
        // has arrived since. A hello that fills the buffer and is still incomplete is refused
        // instead of waited for.
        if (offered == Offer::Incomplete && size_t(got) < sizeof buffer)
            return;
        // Stops watching before the descriptor goes to a socket with its own notifiers or is
        // closed. The deletion is deferred because this runs inside the notifier's own signal.
        notifier->setEnabled(false);
        notifier->deleteLater();
        if (offered == Offer::Tls12) {
            startTls(descriptor);
            return;
        }
        static const char protocolVersionAlert[] = { 0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x46 };
        // A client that has gone, or whose read failed, is closed without an alert.
        if (got > 0)
            ::send(
                int(descriptor), protocolVersionAlert, sizeof protocolVersionAlert, MSG_NOSIGNAL);
        ::close(int(descriptor));
    });
}

TlsListener::Offer TlsListener::offer(const QByteArray &hello)
{
    // Positions past the end read as 0, so the lengths a client claims cannot lead outside the
    // array.
    const auto byte = [&hello](int at) { return at < hello.size() ? quint8(hello[at]) : 0; };
    const auto word = [&byte](int at) { return (byte(at) << 8) | byte(at + 1); };
    if (hello.size() < 5)
        return Offer::Incomplete;
    if (byte(0) != 0x16 || byte(5) != 0x01)
        return Offer::Other;
    // The length field excludes the 5-byte record header: 512 there means the record ends at 517.
    const int end = 5 + word(3);
    if (hello.size() < end)
        return Offer::Incomplete;
    const int legacyVersion = word(9);
    // 5 bytes of record header, 4 of handshake header, 2 of version and 32 of random. Each step
    // below skips a length field and what it counts; a 32-byte session id moves 43 to 76.
    int at = 43; // type, length, version and random
    at += 1 + byte(at); // session id
    at += 2 + word(at); // cipher suites
    at += 1 + byte(at); // compression methods
    const int extensionsEnd = std::min(end, at + 2 + word(at));
    for (at += 2; at + 4 <= extensionsEnd; at += 4 + word(at + 2)) {
        if (word(at) != 0x002b) // supported_versions
            continue;
        const int listEnd = at + 5 + byte(at + 4);
        // The list follows its one-byte length: a length of 4 gives two versions, at offsets 5 and
        // 7 of the extension.
        for (int version = at + 5; version + 1 < listEnd; version += 2) {
            if (word(version) == 0x0303)
                return Offer::Tls12;
        }
        // Once the extension is present it decides alone, because TLS 1.3 clients put the 1.2
        // number into the legacy field whatever they offer.
        return Offer::Other;
    }
    return legacyVersion >= 0x0303 ? Offer::Tls12 : Offer::Other;
}

// The socket is a child of this listener and goes when it does.
void TlsListener::startTls(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    const Identity &identity = m_identities[m_certificate];
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(identity.chain);
    configuration.setPrivateKey(identity.key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setProtocol(m_tls12Only ? QSsl::TlsV1_2 : QSsl::TlsV1_2OrLater);
    socket->setSslConfiguration(configuration);
    // Called before the handshake starts, so the owner can connect its handlers first. In plain
    // mode no handshake follows, and the socket carries unencrypted bytes.
    m_accepted(socket, m_keepAliveMs);
    if (!m_plain)
        socket->startServerEncryption();
}
