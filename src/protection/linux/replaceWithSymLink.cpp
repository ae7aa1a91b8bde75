/*
 * Makes the link with plain POSIX calls under a random hidden name in the path's own directory,
 * because rename works only within one file system.
 */
#include "protection/linux/replaceWithSymLink.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <unistd.h>

namespace {

QString temporarySibling(const QString &path)
{
    const QFileInfo info(path);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".kelvoran-")
        + QString::number(QRandomGenerator::global()->generate64(), 36);
}

} // namespace

bool replaceWithSymLink(const QString &path, const QString &target)
{
    // A null character would cut the C string short and make a link to some other target.
    if (target.isEmpty() || target.contains(QChar()))
        return false;
    const QByteArray temporary = QFile::encodeName(temporarySibling(path));
    if (::symlink(QFile::encodeName(target).constData(), temporary.constData()) != 0)
        return false;
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}
