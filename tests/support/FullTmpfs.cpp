/*
 * Fills a tmpfs by shrinking its size limit to what it already uses, and restores the limit on
 * destruction. The constructor first confirms that the mount is a private one, then writes a
 * filler file, measures usage and remounts. Failures are recorded, not thrown, so a test has to
 * ask isFull() before relying on the state.
 */
#include "FullTmpfs.h"

#include "NamespaceSandbox.h"

#include <QDebug>
#include <QFile>
#include <QStringList>
#include <sys/statvfs.h>

namespace kelvoran::test {

namespace {

// The source private-directory gives the tmpfs it mounts.
const QString privateSource = QStringLiteral("kelvoran-private");

// Whether the topmost mount at path is a tmpfs of the test's own.
bool isPrivateTmpfs(const QString &path)
{
    QFile mountInfo(QStringLiteral("/proc/self/mountinfo"));
    if (!mountInfo.open(QIODevice::ReadOnly))
        return false;
    // Mounts stacked on one path are listed in mount order, so the last matching line decides.
    bool found = false;
    for (const QByteArray &line : mountInfo.readAll().split('\n')) {
        const QStringList fields = QString::fromUtf8(line).split(' ');
        const int separator = fields.indexOf(QStringLiteral("-"));
        // In "36 35 0:40 / /run rw - tmpfs kelvoran-private rw" field 4 is the mount point, and
        // type and source follow the "-". Optional fields may precede the dash, so its position is
        // searched for.
        if (fields.size() < 5 || separator < 0 || fields.size() < separator + 3
            || fields.at(4) != path)
            continue;
        found = fields.at(separator + 1) == QLatin1String("tmpfs")
            && fields.at(separator + 2) == privateSource;
    }
    return found;
}

} // namespace

FullTmpfs::FullTmpfs(const QString &path, int freePages)
    : m_path(path), m_filler(path + QStringLiteral("/.full-tmpfs-filler"))
{
    if (!isPrivateTmpfs(path)) {
        m_failure = path + QStringLiteral(" is no tmpfs of the test's own");
        return;
    }
    // An empty tmpfs shrunk to nothing would have no limit at all.
    QFile filler(m_filler);
    struct statvfs status { };
    if (!filler.open(QIODevice::WriteOnly) || filler.write("x", 1) != 1 || !filler.flush()
        || ::statvfs(QFile::encodeName(path).constData(), &status) != 0) {
        m_failure = QStringLiteral("cannot look at ") + path;
        return;
    }
    filler.close();
    // Stays 0 until the size is known, which tells the destructor whether there is a limit to
    // restore.
    m_size = qulonglong(status.f_blocks) * status.f_frsize;
    // With 1000 blocks, 990 of them free, freePages 2 and 4096-byte blocks, the new size is (10 +
    // 2) * 4096 = 49152 bytes.
    if (!remount((qulonglong(status.f_blocks) - status.f_bfree + qulonglong(freePages))
            * status.f_frsize))
        m_failure = QStringLiteral("cannot shrink the tmpfs at ") + path;
}

FullTmpfs::~FullTmpfs()
{
    if (m_size != 0 && !remount(m_size))
        qWarning().noquote() << "The tmpfs at " + m_path + " keeps no room";
    QFile::remove(m_filler);
}

bool FullTmpfs::remount(qulonglong bytes)
{
    return NamespaceSandbox::run(QStringLiteral("mount"),
               { QStringLiteral("-o"), QStringLiteral("remount,size=%1").arg(bytes), m_path })
        == 0;
}

} // namespace kelvoran::test
