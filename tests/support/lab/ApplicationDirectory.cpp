/*
 * Mounts a tmpfs over an existing directory and copies the built launchers and the script relay
 * into it. The constructor does all of it, and isReady() is true only when the mount and the three
 * copies succeeded. The destructor detaches the mount, and the copies go with it.
 */
#include "ApplicationDirectory.h"

#include <QDebug>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>

namespace kelvoran::test {

ApplicationDirectory::ApplicationDirectory(const QString &mountPoint) : m_path(mountPoint)
{
    const QByteArray path = QFile::encodeName(m_path);
    m_mounted = mount("kelvoran-app", path.constData(), "tmpfs", 0, "mode=0755,uid=0,gid=0") == 0;
    if (!m_mounted) {
        qWarning() << "application directory: cannot mount over" << m_path << std::strerror(errno);
        return;
    }
    // Stops at the first copy that fails. The mount then stays until the destructor, which goes by
    // m_mounted and not by m_ready.
    m_ready = install(builtLauncher(), launcherPath())
        && install(QStringLiteral(KELVORAN_OPENCONNECT_LAUNCHER), openConnectLauncherPath())
        && install(QStringLiteral(KELVORAN_VPNC_SCRIPT_RELAY), vpncScriptRelayPath());
}

bool ApplicationDirectory::install(const QString &built, const QString &path)
{
    if (QFile::copy(built, path) && chmod(QFile::encodeName(path).constData(), 0755) == 0)
        return true;
    qWarning() << "application directory: cannot copy" << built;
    return false;
}

ApplicationDirectory::~ApplicationDirectory()
{
    // Detaching works even while a program still runs from the directory, where a plain unmount
    // would fail as busy.
    if (m_mounted)
        umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
}

bool ApplicationDirectory::isReady() const
{
    return m_ready;
}

QString ApplicationDirectory::path() const
{
    return m_path;
}

QString ApplicationDirectory::launcherPath() const
{
    return m_path + QStringLiteral("/openvpn");
}

QString ApplicationDirectory::openConnectLauncherPath() const
{
    return m_path + QStringLiteral("/openconnect");
}

QString ApplicationDirectory::vpncScriptRelayPath() const
{
    return m_path + QStringLiteral("/vpnc-script");
}

QString ApplicationDirectory::builtLauncher()
{
    return QStringLiteral(KELVORAN_LAUNCHER);
}

} // namespace kelvoran::test
