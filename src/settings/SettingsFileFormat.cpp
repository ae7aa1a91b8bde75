#include "settings/SettingsFileFormat.h"

#include "base/UserFile.h"
#include "settings/IniText.h"
#include "settings/SettingsFileCheck.h"

#include <QDebug>
#include <QFileDevice>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

// Whether the last write of the settings failed: a run of failures is logged
// once, and so is the write that ends it.
bool failing = false;

// The files whose last read was refused.
QSet<QString> &unreadFiles()
{
    static QSet<QString> files;
    return files;
}

} // namespace

QSettings::Format SettingsFileFormat::format()
{
    static const QSettings::Format registered = QSettings::registerFormat(QStringLiteral("conf"),
        &SettingsFileFormat::read, &SettingsFileFormat::write, Qt::CaseSensitive);
    return registered;
}

bool SettingsFileFormat::sync(QSettings &store)
{
    // QSettings keeps the first error it met: only this sync's is news.
    const bool hadError = store.status() != QSettings::NoError;
    store.sync();
    if (store.status() == QSettings::NoError)
        return true;
    if (!hadError)
        failed(store.fileName(), QStringLiteral("no new file could be made or put in its place"));
    keepPendingChanges(store.fileName());
    return false;
}

bool SettingsFileFormat::read(QIODevice &device, QSettings::SettingsMap &map)
{
    const auto *file = qobject_cast<const QFileDevice *>(&device);
    const QString name = file ? file->fileName() : QString();
    // QSettings writes its changes over a file it failed to read, which would
    // lose the rest of it: such a file is kept from write until it reads.
    const auto unread = [&name] {
        unreadFiles().insert(name);
        return false;
    };
    // What QSettings opened may not be what the store checked: the user can
    // replace the file at any moment.
    if (file && !SettingsFileCheck::isReadable(file->handle(), name))
        return unread();
    // One byte past the bound tells a file that grew since.
    const QByteArray text = device.read(UserFile::maximumSize + 1);
    // Half a file read as the whole would be written back as the whole.
    if (file && (text.size() > UserFile::maximumSize || file->error() != QFileDevice::NoError))
        return unread();
    map = IniText::read(text);
    unreadFiles().remove(name);
    return true;
}

bool SettingsFileFormat::write(QIODevice &device, const QSettings::SettingsMap &map)
{
    const QByteArray text = IniText::write(map);
    auto *file = qobject_cast<QFileDevice *>(&device);
    const QString name = file ? file->fileName() : QString();
    if (unreadFiles().contains(name)) {
        failed(name, QStringLiteral("it was not read, so nothing is written over it"));
        return false;
    }
    // QSaveFile puts its new file in place even when the text it buffered
    // could not all be written out, so the text is written out here, and on
    // the disk, before QSettings may put the file in place.
    if (device.write(text) != text.size() || (file && !file->flush())) {
        failed(name, device.errorString());
        return false;
    }
    if (file && ::fsync(file->handle()) != 0) {
        failed(name, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (failing) {
        qWarning().noquote() << "Settings: wrote" << name << "again";
        failing = false;
    }
    return true;
}

void SettingsFileFormat::failed(const QString &fileName, const QString &reason)
{
    if (failing)
        return;
    failing = true;
    qWarning().noquote() << "Settings: cannot write" << fileName << "-" << reason
                         << "- the file stays as it was; the changes are kept in memory until a"
                            " write succeeds";
}

void SettingsFileFormat::keepPendingChanges(const QString &fileName)
{
    // QSettings drops a file's unwritten changes with its last object on it,
    // at once when the file on the disk is empty.
    static std::map<QString, std::unique_ptr<QSettings>> kept;
    std::unique_ptr<QSettings> &store = kept[fileName];
    if (!store)
        store = std::make_unique<QSettings>(fileName, format());
}
