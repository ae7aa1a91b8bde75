/*
 * Writes the content to a temporary file beside the target, syncs it, and then gives it the final
 * name by rename or hard link. In write(), targetPath() chooses the file, createTemporary() makes
 * the private one and fail() records the message for errorString(). The setters only store
 * options, so they take effect for writes that come after them.
 */
#include "base/AtomicFileWriter.h"

#include "base/ThreadEffectiveIds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tries before giving up on finding a free private name.
const int temporaryNameAttempts = 16;
// Links followed before giving up, as the system gives up on a path.
const int maximumLinkDepth = 40;

// Owns one descriptor and closes it at the end of the scope, so the early returns in write() leak
// nothing. Copies are forbidden because two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) { }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    // Closes now, for the caller to see the error a late write reports there.
    bool close()
    {
        const int fd = m_fd;
        // Cleared before closing, so the destructor does not close the number again, even when
        // close reports an error.
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool writeAll(int fd, const QByteArray &content)
{
    qint64 written = 0;
    while (written < content.size()) {
        const ssize_t result = ::write(
            fd, content.constData() + written, static_cast<size_t>(content.size() - written));
        if (result < 0 && errno == EINTR)
            continue;
        // A zero count sets no errno, so one is supplied for the message; counting it as failure
        // also keeps the loop from spinning.
        if (result == 0)
            errno = ENOSPC;
        if (result <= 0)
            return false;
        // A write may be short: if 4 of 10 bytes went out, the next round sends 6 from offset 4.
        written += result;
    }
    return true;
}

} // namespace

AtomicFileWriter::AtomicFileWriter(const QString &path, mode_t mode)
    : m_path(path), m_mode(mode) { }

void AtomicFileWriter::setOwner(uid_t user, gid_t group)
{
    m_owner = Owner { user, group };
}

void AtomicFileWriter::setPlacement(Placement placement)
{
    m_placement = placement;
}

void AtomicFileWriter::setDirectory(int descriptor)
{
    // Only the number is kept, so the descriptor must still be open when write() runs. That call
    // works on a duplicate, and closing the duplicate leaves the caller's open.
    m_directory = descriptor;
}

void AtomicFileWriter::followLinks()
{
    m_followLinks = true;
}

QString AtomicFileWriter::targetPath() const
{
    if (!m_followLinks || m_directory >= 0 || ThreadEffectiveIds::areRaised())
        return m_path;
    QFileInfo file(m_path);
    // A chain of 40 links still resolves; with 41 the file is still a link after the loop and
    // m_path is used. A dangling link leads to its missing target, which is then created.
    for (int depth = 0; depth < maximumLinkDepth && file.isSymLink(); ++depth)
        file.setFile(file.symLinkTarget());
    // A loop of links is left to fail as the path itself.
    return file.isSymLink() ? m_path : file.absoluteFilePath();
}

AtomicFileWriter::Result AtomicFileWriter::write(const QByteArray &content)
{
    m_error.clear();
    m_temporaryPath.clear();
    const QString path = targetPath();
    const QFileInfo target(path);
    const QByteArray name = QFile::encodeName(target.fileName());
    // A path ending in a slash has an empty file name; such names stand for directories and are
    // refused before anything is created.
    if (name.isEmpty() || name == "." || name == "..")
        return fail(Result::NotWritten, QStringLiteral("cannot write to %1").arg(path), EISDIR);

    // Every later step names the file relative to this descriptor, so all of
    // them act in the one directory even if its path changes meanwhile.
    FileDescriptor directory(m_directory >= 0
            ? ::fcntl(m_directory, F_DUPFD_CLOEXEC, 0)
            : ::open(QFile::encodeName(target.absolutePath()).constData(),
                O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.isValid()) {
        const int error = errno;
        return fail(Result::NotWritten,
            QStringLiteral("cannot open the directory %1").arg(target.absolutePath()), error);
    }

    FileDescriptor file(createTemporary(path, directory.get()));
    if (!file.isValid()) {
        const int error = errno;
        return fail(
            Result::NotWritten, QStringLiteral("cannot create %1").arg(m_temporaryPath), error);
    }
    const QByteArray temporaryName = QFile::encodeName(QFileInfo(m_temporaryPath).fileName());
    // errno is read before the message is built, which may change it.
    const auto discard = [&](Result result, const char *step) {
        const int error = errno;
        ::unlinkat(directory.get(), temporaryName.constData(), 0);
        return fail(result, QLatin1String(step) + m_temporaryPath, error);
    };

    // Owner first, mode second: a change of owner can clear the set-id bits, which the fchmod
    // below then sets as asked.
    if (m_owner && ::fchown(file.get(), m_owner->user, m_owner->group) != 0)
        return discard(Result::NotWritten, "cannot set the owner of ");
    if (::fchmod(file.get(), m_mode) != 0)
        return discard(Result::NotWritten, "cannot set the mode of ");
    // The content is synced before the name changes; otherwise a crash after the rename could
    // leave an incomplete file at the path.
    if (!writeAll(file.get(), content) || ::fsync(file.get()) != 0 || !file.close())
        return discard(Result::NotWritten, "cannot write ");

    if (m_placement == Placement::Replace) {
        if (::renameat(
                directory.get(), temporaryName.constData(), directory.get(), name.constData())
            != 0)
            return discard(Result::NotReplaced, "cannot rename into place ");
    } else {
        // linkat fails with EEXIST when the name is taken, so check and placement are one step,
        // where a rename would overwrite.
        const bool linked = ::linkat(directory.get(), temporaryName.constData(), directory.get(),
                                name.constData(), 0)
            == 0;
        // Saved before unlinkat can change it. The temporary name goes in either case; after a
        // successful link the content lives on under the final name.
        const int error = errno;
        ::unlinkat(directory.get(), temporaryName.constData(), 0);
        if (!linked)
            return fail(error == EEXIST ? Result::AlreadyExists : Result::NotReplaced,
                QStringLiteral("cannot link %1 to %2").arg(m_temporaryPath, path), error);
    }

    // The new name is an entry in the directory, which the sync of the file itself does not cover.
    if (::fsync(directory.get()) != 0) {
        const int error = errno;
        return fail(Result::NotSynced,
            QStringLiteral("cannot sync the directory %1").arg(target.absolutePath()), error);
    }
    return Result::Written;
}

int AtomicFileWriter::createTemporary(const QString &path, int directory)
{
    const QFileInfo target(path);
    for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
        // For settings.ini this gives .settings.ini. followed by at most 13 base-36 digits of a
        // 64-bit random number.
        const QString name = QLatin1Char('.') + target.fileName() + QLatin1Char('.')
            + QString::number(QRandomGenerator::system()->generate64(), 36);
        m_temporaryPath = target.absoluteDir().filePath(name);
        const QByteArray encoded = QFile::encodeName(name);
        // Private until it is complete: only the owner may open it meanwhile.
        const int fd = ::openat(directory, encoded.constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a name already taken is worth another try; other errors go straight back, with
        // errno for the caller.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

AtomicFileWriter::Result AtomicFileWriter::fail(Result result, const QString &step, int error)
{
    m_error = step + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    return result;
}
