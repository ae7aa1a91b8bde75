/*
 * Mounts a size-limited tmpfs through the sandbox and fills it with one hidden padding file.
 * fill() and empty() create and remove that file, and files() leaves it out.
 */
#include "SmallTmpfs.h"

#include "NamespaceSandbox.h"

#include <QDir>
#include <QFile>

namespace kelvoran::test {

namespace {

const QString padding = QStringLiteral(".small-tmpfs-padding");

} // namespace

SmallTmpfs::SmallTmpfs(const QString &directory, const QString &size) : m_directory(directory)
{
    m_mounted = QDir().mkpath(directory)
        && NamespaceSandbox::run(QStringLiteral("mount"),
               { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                   QStringLiteral("size=") + size, QStringLiteral("kelvoran-small"), directory })
            == 0;
}

SmallTmpfs::~SmallTmpfs()
{
    // Skipped after a failed mount, when there is nothing of its own to unmount.
    if (m_mounted)
        NamespaceSandbox::run(QStringLiteral("umount"), { m_directory });
}

QStringList SmallTmpfs::files() const
{
    QStringList names = QDir(m_directory).entryList(QDir::Files | QDir::Hidden);
    names.removeAll(padding);
    return names;
}

bool SmallTmpfs::fill(int freePages)
{
    QFile file(filePath(padding));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray page(4096, 'p');
    // Unbuffered, so a full file system shows at once as a short write, which ends the loop.
    while (file.write(page) == page.size()) { }
    file.close();
    // Shrinking frees the room: freePages = 2 cuts 8192 bytes.
    return file.resize(file.size() - page.size() * freePages);
}

bool SmallTmpfs::empty()
{
    return QFile::remove(filePath(padding));
}

} // namespace kelvoran::test
