#pragma once

#include <QList>
#include <QProcess>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

namespace kelvoran::test {

// A test host: a network namespace joined to the test's own namespace by a
// veth pair. Programs started in it are children of the test and are stopped
// when the peer goes away (a namespace's end does not end its processes).
class PeerNamespace {
public:
    // Addresses in CIDR form, e.g. "192.0.2.1/24" on our side and
    // "192.0.2.2/24" on the peer's side. Without addresses the namespace has
    // no link to ours, only loopback.
    PeerNamespace(const QString &name, const QString &localCidr = QString(),
        const QString &peerCidr = QString());
    ~PeerNamespace();
    PeerNamespace(const PeerNamespace &) = delete;
    PeerNamespace &operator=(const PeerNamespace &) = delete;

    bool isUp() const;
    QString name() const;
    QString localInterface() const;
    QString localAddress() const;
    QString peerAddress() const;

    // Starts a long-running program inside the peer; null when it fails to start.
    QSharedPointer<QProcess> start(const QString &program, const QStringList &arguments);
    // Runs a program inside the peer to its end and returns its exit code.
    int run(const QString &program, const QStringList &arguments, QString *output = nullptr);

private:
    QString m_name;
    QString m_localCidr;
    QString m_peerCidr;
    bool m_up = false;
    QList<QSharedPointer<QProcess>> m_processes;
};

} // namespace kelvoran::test
