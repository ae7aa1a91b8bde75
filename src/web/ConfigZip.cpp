#include "web/ConfigZip.h"

#include "settings/Settings.h"
#include "web/ConfigZipWriteException.h"
#include "web/ZipReader.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

const QString unzipFailure = QStringLiteral("FATAL: Can not unzip the data");

[[noreturn]] void fail(const QString &message)
{
    qDebug().noquote() << "ConfigZip/execute:" << message;
    throw ConfigZipWriteException(message);
}

// The bundle is flat: every entry is a plain file name.
bool isFlatName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

// Puts the directory fresh in target's place in one step, the old one in
// fresh's. Homes on NFS or eCryptfs refuse renameat2's flags (EINVAL); there
// the old one moves to aside first, and target is for a moment absent, but
// never half written. Returns 0 or an errno value.
int switchDirectory(const QString &fresh, const QString &target, const QString &aside)
{
    const QByteArray from = QFile::encodeName(fresh);
    const QByteArray to = QFile::encodeName(target);
    const QByteArray away = QFile::encodeName(aside);
    const bool exists = QFileInfo::exists(target) || QFileInfo(target).isSymLink();
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(),
            exists ? RENAME_EXCHANGE : RENAME_NOREPLACE)
        == 0)
        return 0;
    if (errno != EINVAL)
        return errno;
    if (exists && std::rename(to.constData(), away.constData()) != 0)
        return errno;
    if (std::rename(from.constData(), to.constData()) == 0)
        return 0;
    const int error = errno;
    if (exists)
        std::rename(away.constData(), to.constData());
    return error;
}

} // namespace

ConfigZip::ConfigZip(const QByteArray &archive, const QString &expectedMd5, int version)
    : m_archive(archive), m_expectedMd5(expectedMd5), m_version(version)
{
}

bool ConfigZip::execute()
{
    qDebug() << m_archive.size();
    const QString actual
        = QString::fromLatin1(QCryptographicHash::hash(m_archive, QCryptographicHash::Md5).toHex());
    if (actual != m_expectedMd5) {
        qDebug() << "ConfigZip/execute: MD5 check failed, keeping current config!";
        qDebug().noquote() << "ConfigZip/execute: expected: " + m_expectedMd5;
        qDebug().noquote() << "ConfigZip/execute: actual:   " + actual;
        return false;
    }
    const QString location = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (location.isEmpty())
        fail(QStringLiteral("Can not determine path to a writeable data location"));
    const QString target = location + QStringLiteral("/configs");
    if (!QDir().mkpath(location))
        fail("Can not create " + target);
    // The new bundle is written into "new" of a fresh staging directory,
    // which in the end holds the old one and goes with it. Removing it never
    // follows a link planted as "configs".
    QTemporaryDir staging(location + QStringLiteral("/configs.staging-XXXXXX"));
    const QString fresh = staging.filePath(QStringLiteral("new"));
    if (!staging.isValid() || ::mkdir(QFile::encodeName(fresh).constData(), 0700) != 0)
        fail("Can not create " + fresh);
    qDebug().noquote() << "ConfigZip/execute: configsDir=" + target;

    try {
        const ZipReader reader(m_archive);
        for (const ZipEntry &entry : reader.entries()) {
            if (!isFlatName(entry.name))
                throw zip_exception();
        }
        for (const ZipEntry &entry : reader.entries()) {
            qDebug().noquote() << "unpacking " + entry.name;
            const QByteArray bytes = reader.extract(entry);
            QSaveFile file(fresh + QLatin1Char('/') + entry.name);
            if (!file.open(QIODevice::WriteOnly))
                fail(QStringLiteral("FATAL: Can not open file for writing: %1 - Error: %2")
                         .arg(QFileInfo(file.fileName()).absoluteFilePath())
                         .arg(int(file.error())));
            // The commit would keep a file whose buffered bytes never reached
            // it: the flush says whether they did.
            if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit())
                fail(QStringLiteral("FATAL: Can not write to file: %1 - Error: %2")
                         .arg(QFileInfo(file.fileName()).absoluteFilePath())
                         .arg(int(file.error())));
        }
    } catch (const zip_exception &) {
        fail(unzipFailure);
    }

    const int error = switchDirectory(fresh, target, staging.filePath(QStringLiteral("old")));
    if (error != 0)
        fail("Can not switch to the new " + target + ": "
            + QString::fromLocal8Bit(std::strerror(error)));

    Settings().setInstalledConfig(QDir(target).absolutePath(), m_version, m_expectedMd5);
    return true;
}
