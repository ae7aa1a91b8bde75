#pragma once

#include <QString>

namespace kelvoran::test {

// The directory the client is installed in, as the launchers demand it: a
// root-owned 0755 tmpfs mounted over an existing directory of the system (so
// every directory above is root's too) holding copies of the built launchers
// as "openvpn" and "openconnect", and the latter's script relay as
// "vpnc-script". A build tree under /tmp would not pass the launchers' checks.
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
    QString openConnectLauncherPath() const;
    QString vpncScriptRelayPath() const;
    // The launcher as the build made it.
    static QString builtLauncher();

private:
    static bool install(const QString &built, const QString &path);

    QString m_path;
    bool m_mounted = false;
    bool m_ready = false;
};

} // namespace kelvoran::test
