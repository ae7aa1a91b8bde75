#include "SystemFileOverride.h"

#include "ScratchMount.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kelvoran::test {

SystemFileOverride::SystemFileOverride(const QString &mountPoint) : m_mountPoint(mountPoint) { }

SystemFileOverride::~SystemFileOverride()
{
    // Without the m_active check a failed override would detach whatever else is mounted at that
    // path.
    if (m_active && umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH) != 0)
        qWarning() << "system file override: cannot unmount" << m_mountPoint;
}

QSharedPointer<SystemFileOverride> SystemFileOverride::replace(
    const QString &path, const QByteArray &content, mode_t mode)
{
    QSharedPointer<SystemFileOverride> override(new SystemFileOverride(path));
    ScratchMount scratch;
    if (!scratch.isMounted())
        return override;
    const QString source = scratch.path() + "/file";
    QFile file(source);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return override;
    file.close();
    // Set explicitly because the mode a new file gets depends on the umask.
    if (chmod(QFile::encodeName(source).constData(), mode) != 0)
        return override;
    // A bind mount needs an existing target, so path must already be there.
    override->m_active = mount(QFile::encodeName(source).constData(),
                             QFile::encodeName(path).constData(), nullptr, MS_BIND, nullptr)
        == 0;
    if (!override->m_active)
        qWarning() << "system file override: cannot bind over" << path << std::strerror(errno);
    return override;
}

QSharedPointer<SystemFileOverride> SystemFileOverride::hide(const QString &path)
{
    const QFileInfo info(path);
    // The mount covers the whole directory: hiding /usr/bin/tool mounts on /usr/bin, and
    // mountPoint() returns that directory, not the file.
    QSharedPointer<SystemFileOverride> override(new SystemFileOverride(info.absolutePath()));
    ScratchMount scratch;
    // overlayfs wants the upper and work directories on the same file system, hence both on the
    // one tmpfs.
    if (!scratch.isMounted() || !QDir().mkpath(scratch.path() + "/upper")
        || !QDir().mkpath(scratch.path() + "/work"))
        return override;
    // A whiteout: a character device 0:0 in the upper layer hides the file below.
    const QByteArray whiteout = QFile::encodeName(scratch.path() + "/upper/" + info.fileName());
    if (mknod(whiteout.constData(), S_IFCHR | 0000, makedev(0, 0)) != 0)
        return override;
    const QByteArray options = QFile::encodeName("lowerdir=" + info.absolutePath()
        + ",upperdir=" + scratch.path() + "/upper,workdir=" + scratch.path() + "/work");
    override->m_active = mount("kelvoran-hide", QFile::encodeName(info.absolutePath()).constData(),
                             "overlay", 0, options.constData())
        == 0;
    if (!override->m_active)
        qWarning() << "system file override: cannot hide" << path << std::strerror(errno);
    return override;
}

bool SystemFileOverride::isActive() const
{
    return m_active;
}

QString SystemFileOverride::mountPoint() const
{
    return m_mountPoint;
}

} // namespace kelvoran::test
