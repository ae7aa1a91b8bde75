#include "TlsListener.h"

#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslSocket>

TlsListener::TlsListener(const QHostAddress &address, quint16 port,
    QMap<QString, Identity> identities, std::function<void(QSslSocket *)> accepted)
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

bool TlsListener::apply(const QJsonObject &fault, QString *error)
{
    for (const QString &key : fault.keys()) {
        if (key != "certificate" && key != "tls12Only" && key != "refuse") {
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
    m_accepted(socket);
    socket->startServerEncryption();
}
