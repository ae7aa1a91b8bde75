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
    m_ready = QFile::copy(builtLauncher(), launcherPath())
        && chmod(QFile::encodeName(launcherPath()).constData(), 0755) == 0;
    if (!m_ready)
        qWarning() << "application directory: cannot copy" << builtLauncher();
}

ApplicationDirectory::~ApplicationDirectory()
{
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

QString ApplicationDirectory::builtLauncher()
{
    return QStringLiteral(KELVORAN_LAUNCHER);
}

} // namespace kelvoran::test
