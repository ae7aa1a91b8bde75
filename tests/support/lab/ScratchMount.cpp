/*
 * Makes a temporary directory, mounts a tmpfs on it and takes both down in reverse order; a failed
 * mount leaves path() set but isMounted() false.
 */
#include "ScratchMount.h"

#include <QDebug>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace kelvoran::test {

ScratchMount::ScratchMount()
{
    char pathTemplate[] = "/tmp/kelvoran-scratch.XXXXXX";
    if (!mkdtemp(pathTemplate))
        return;
    m_path = QString::fromLocal8Bit(pathTemplate);
    m_mounted = mount("kelvoran-scratch", pathTemplate, "tmpfs", 0, "mode=0700") == 0;
    if (!m_mounted)
        qWarning() << "scratch mount:" << std::strerror(errno);
}

ScratchMount::~ScratchMount()
{
    // Lazy, so that open files do not make it fail as busy; rmdir can only remove the directory
    // once nothing is mounted on it.
    if (m_mounted)
        umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    if (!m_path.isEmpty())
        rmdir(QFile::encodeName(m_path).constData());
}

bool ScratchMount::isMounted() const
{
    return m_mounted;
}

QString ScratchMount::path() const
{
    return m_path;
}

} // namespace kelvoran::test
