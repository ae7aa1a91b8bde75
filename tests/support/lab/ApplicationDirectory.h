#pragma once

#include <QString>

namespace kelvoran::test {

// The directory the client is installed in, as the launcher demands it: a
// root-owned 0755 tmpfs mounted over an existing directory of the system (so
// every directory above is root's too) holding a copy of the built launcher
// as "openvpn". A build tree under /tmp would not pass the launcher's checks.
// Lives in the test's mount namespace only.
class ApplicationDirectory {
public:
    explicit ApplicationDirectory(const QString &mountPoint = QStringLiteral("/srv"));
    ~ApplicationDirectory();
    ApplicationDirectory(const ApplicationDirectory &) = delete;
    ApplicationDirectory &operator=(const ApplicationDirectory &) = delete;

    bool isReady() const;
    QString path() const;
    QString launcherPath() const;
    // The launcher as the build made it.
    static QString builtLauncher();

private:
    QString m_path;
    bool m_mounted = false;
    bool m_ready = false;
};

} // namespace kelvoran::test
