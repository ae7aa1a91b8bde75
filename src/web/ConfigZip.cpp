#include "web/ConfigZip.h"

#include "web/ConfigZipWriteException.h"
#include "web/ZipReader.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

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
    QTemporaryDir staging(location + QStringLiteral("/configs.staging-XXXXXX"));
    if (!staging.isValid())
        fail("Can not create " + staging.path());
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
            QSaveFile file(staging.filePath(entry.name));
            if (!file.open(QIODevice::WriteOnly))
                fail(QStringLiteral("FATAL: Can not open file for writing: %1 - Error: %2")
                         .arg(QFileInfo(file.fileName()).absoluteFilePath())
                         .arg(int(file.error())));
            if (file.write(bytes) != bytes.size() || !file.commit())
                fail(QStringLiteral("FATAL: Can not write to file: %1 - Error: %2")
                         .arg(QFileInfo(file.fileName()).absoluteFilePath())
                         .arg(int(file.error())));
        }
    } catch (const zip_exception &) {
        fail(unzipFailure);
    }

    // One step from the old bundle to the new one; the old one is then in the
    // staging place and goes with it.
    const QByteArray from = QFile::encodeName(staging.path());
    const QByteArray to = QFile::encodeName(target);
    const bool exists = QFileInfo::exists(target) || QFileInfo(target).isSymLink();
    const int switched = exists
        ? renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE)
        : renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (switched != 0)
        fail("Can not switch to the new " + target + ": "
            + QString::fromLocal8Bit(std::strerror(errno)));
    // What was installed is now in the staging place, which goes at the end.
    // A link or file planted as "configs" is only unlinked, never followed.
    const QFileInfo old(staging.path());
    if (old.isSymLink() || !old.isDir())
        QFile::remove(staging.path());

    QSettings settings;
    settings.beginGroup(QStringLiteral("config"));
    settings.setValue(QStringLiteral("configDir"), QDir(target).absolutePath());
    settings.setValue(QStringLiteral("version"), m_version);
    settings.setValue(QStringLiteral("md5sum"), m_expectedMd5);
    const int highest = settings.value(QStringLiteral("highestVersion"), 0).toInt();
    settings.setValue(QStringLiteral("highestVersion"), qMax(highest, m_version));
    settings.endGroup();
    settings.sync();
    return true;
}
