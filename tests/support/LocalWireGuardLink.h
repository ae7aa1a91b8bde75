#pragma once

#include <QProcess>
#include <QString>

namespace kelvoran::test {

// A userspace WireGuard link (wireguard-go in the foreground, a child of the
// test) in the test's namespace, stopped when it goes.
class LocalWireGuardLink
{
public:
    explicit LocalWireGuardLink(const QString &name);
    ~LocalWireGuardLink();
    LocalWireGuardLink(const LocalWireGuardLink &) = delete;
    LocalWireGuardLink &operator=(const LocalWireGuardLink &) = delete;

    QString name() const;
    bool exists() const;
    // Whether wireguard-go still runs.
    bool isRunning() const;
    QString daemonOutput();

private:
    QString m_name;
    QProcess m_daemon;
};

} // namespace kelvoran::test
