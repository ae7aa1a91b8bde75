#include "settings/SettingsFileFormat.h"

#include "base/UserFile.h"
#include "settings/IniText.h"
#include "settings/SettingsFileCheck.h"

#include <QDebug>
#include <QFile>
#include <QFileDevice>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether the last write of the settings failed: a run of failures is logged
// once, and so is the write that ends it.
bool failing = false;

// What the format keeps of each file beside the map QSettings holds: the
// unreadable values its last read found, or that it could not be read at
// all, in which case no text may be made of the map to take its place.
struct FileState {
    bool unreadable = false;
    IniText::UnreadableValues unreadableValues;
};

std::map<QString, FileState> &fileStates()
{
    static std::map<QString, FileState> states;
    return states;
}

// QSettings reads a missing or empty file without the format: what an
// earlier read of it left is then gone from the file. The file being
// written may be the file itself, when QSettings writes it in place. Of
// other kinds of file QSettings reads no size: they stay as they were read.
bool isGoneOrEmpty(const QString &path, int writtenDescriptor)
{
    struct stat file = {};
    if (::stat(QFile::encodeName(path).constData(), &file) != 0)
        return true;
    struct stat written = {};
    if (writtenDescriptor >= 0 && ::fstat(writtenDescriptor, &written) == 0
        && written.st_dev == file.st_dev && written.st_ino == file.st_ino)
        return false;
    return S_ISREG(file.st_mode) && file.st_size == 0;
}

QString reasonOf(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes text whole to descriptor and onto the disk, and gives the system's
// errno of the first step that fails, or 0. Past Qt's buffer: QFileDevice
// gives its own text ("Unknown error") for some of the system's refusals.
int writeOut(int descriptor, const QByteArray &text)
{
    for (qint64 done = 0; done < text.size();) {
        const ssize_t written
            = ::write(descriptor, text.constData() + done, size_t(text.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : ENOSPC;
        done += written;
    }
    return ::fsync(descriptor) == 0 ? 0 : errno;
}

// Why QSettings could not write path where the writer never ran: it could
// not make the new file or its lock file beside path. Asked of the system in
// the same way, with a file of one page that is removed again.
QString reasonBeforeWriting(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::access(name.constData(), F_OK) == 0 && ::access(name.constData(), W_OK) != 0)
        return reasonOf(errno);
    QByteArray probeName = name + ".XXXXXX";
    const int probe = ::mkostemp(probeName.data(), O_CLOEXEC);
    if (probe < 0)
        return reasonOf(errno);
    const int error = writeOut(probe, QByteArray(4096, '\0'));
    ::close(probe);
    ::unlink(probeName.constData());
    return error != 0 ? reasonOf(error)
                      : QStringLiteral("no new file could be made or put in its place");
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
    // Where the writer ran, it said why already.
    if (!hadError && !failing)
        failed(store.fileName(), reasonBeforeWriting(store.fileName()));
    keepPendingChanges(store.fileName());
    return false;
}

void SettingsFileFormat::clear(QSettings &store)
{
    store.clear();
    fileStates()[store.fileName()].unreadableValues.clear();
}

bool SettingsFileFormat::read(QIODevice &device, QSettings::SettingsMap &map)
{
    // A failed read keeps every default and the file as it is: QSettings
    // would write a map without the file's keys over it at the next change,
    // and an exception into QSettings faults it unwinding half built.
    const auto *file = qobject_cast<const QFileDevice *>(&device);
    FileState &state = fileStates()[file ? file->fileName() : QString()];
    state = FileState();
    // What QSettings opened may not be what the store checked: the user can
    // replace the file at any moment. Why it is not read is logged there.
    if (file && !SettingsFileCheck::isReadable(file->handle(), file->fileName())) {
        map.clear();
        state.unreadable = true;
        return true;
    }
    QString failure;
    try {
        // One byte past the bound tells a file that grew since.
        const QByteArray text = device.read(UserFile::maximumSize + 1);
        // Half a file read as the whole would be written back as the whole.
        if (file && file->error() != QFileDevice::NoError)
            failure = file->errorString();
        else if (text.size() > UserFile::maximumSize)
            failure = QStringLiteral("it grew past the %1 bytes a settings file may hold")
                          .arg(UserFile::maximumSize);
        else {
            IniText::Contents contents = IniText::read(text);
            map.swap(contents.values);
            state.unreadableValues.swap(contents.unreadable);
        }
    } catch (const std::exception &exception) {
        failure = QString::fromLocal8Bit(exception.what());
    }
    if (!failure.isEmpty()) {
        qWarning().noquote() << "Settings: cannot read" << (file ? file->fileName() : QString())
                             << "-" << failure << "- using the defaults; the file stays as it is";
        map.clear();
        state = FileState();
        state.unreadable = true;
    }
    return true;
}

bool SettingsFileFormat::write(QIODevice &device, const QSettings::SettingsMap &map)
{
    auto *file = qobject_cast<QFileDevice *>(&device);
    const QString name = file ? file->fileName() : QString();
    FileState &state = fileStates()[name];
    if (isGoneOrEmpty(name, file ? file->handle() : -1))
        state = FileState();
    if (state.unreadable) {
        failed(name, QStringLiteral("the file could not be read"));
        return false;
    }
    QByteArray text;
    try {
        text = IniText::write(map, state.unreadableValues);
    } catch (const std::exception &exception) {
        failed(name, QString::fromLocal8Bit(exception.what()));
        return false;
    }
    // QSaveFile puts its new file in place even when the text it buffered
    // could not all be written out, so the text is written out here, and on
    // the disk, before QSettings may put the file in place.
    if (file && file->handle() >= 0) {
        const int error = writeOut(file->handle(), text);
        if (error != 0) {
            failed(name, reasonOf(error));
            return false;
        }
    } else if (device.write(text) != text.size()) {
        failed(name, device.errorString());
        return false;
    }
    // What the program wrote in place of an unreadable value is in the map
    // from now on, also once the program removes it again.
    for (auto value = state.unreadableValues.begin(); value != state.unreadableValues.end();)
        value = map.contains(value.key()) ? state.unreadableValues.erase(value) : std::next(value);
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
