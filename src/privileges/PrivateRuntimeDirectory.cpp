#include "privileges/PrivateRuntimeDirectory.h"

#include "base/AtomicFileWriter.h"
#include "base/RunnableException.h"
#include "base/UserFile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int recordLockWaitMs = 10000;
constexpr qint64 recordMaximumSize = 4096;

bool ownedAndClosedToOthers(const struct stat &status)
{
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid()
        && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

QString &userRuntimeRoot()
{
    static QString root = QStringLiteral("/run/user");
    return root;
}

QString &temporaryRoot()
{
    static QString root = QStringLiteral("/tmp");
    return root;
}

QString userRuntimeDirectory()
{
    const QString path = userRuntimeRoot() + QLatin1Char('/') + QString::number(::geteuid());
    struct stat status { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0
        || !ownedAndClosedToOthers(status))
        return {};
    return path;
}

QString errorText()
{
    return QString::fromLocal8Bit(strerror(errno));
}

// The directory of the record: the user's settings directory, which must be
// the user's and closed to other users, since whoever writes the record
// chooses where the sockets go. (A group may write it where the user's
// umask gives the user's own group write access.)
QString recordDirectoryProblem(const QString &directory)
{
    if (!QDir().mkpath(directory))
        return directory + QStringLiteral(" cannot be made");
    struct stat status { };
    if (::lstat(QFile::encodeName(directory).constData(), &status) != 0)
        return directory + QStringLiteral(": ") + errorText();
    if (!S_ISDIR(status.st_mode))
        return directory + QStringLiteral(" is not a directory");
    if (status.st_uid != ::geteuid())
        return directory + QStringLiteral(" belongs to uid %1").arg(status.st_uid);
    if ((status.st_mode & S_IWOTH) != 0)
        return directory + QStringLiteral(" can be written by other users");
    return {};
}

// The recorded name, if the record is the user's own regular file.
QString readRecord(const QString &record)
{
    UserFile::Rules rules;
    rules.owner = UserFile::Owner::User;
    rules.bound = recordMaximumSize;
    QString problem;
    const std::optional<QByteArray> content = UserFile::read(record, &problem, rules);
    return content ? QFile::decodeName(content->trimmed()) : QString();
}

enum class Recorded { Own, Gone, Foreign };

// What became of a recorded name: still one this code makes and this user's
// real directory, closed to others; gone, as everything in the temporary
// directory goes at a restart; or something else, which is not used.
Recorded recordedState(const QString &path)
{
    const QString prefix = QCoreApplication::applicationName() + QLatin1Char('-');
    const QFileInfo name(path);
    if (path.isEmpty() || name.path() != temporaryRoot() || !name.fileName().startsWith(prefix))
        return Recorded::Foreign;
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat status { };
    if (::lstat(nativePath.constData(), &status) != 0)
        return errno == ENOENT ? Recorded::Gone : Recorded::Foreign;
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return Recorded::Foreign;
    return (status.st_mode & 077) == 0 || ::chmod(nativePath.constData(), 0700) == 0
        ? Recorded::Own
        : Recorded::Foreign;
}

// The recorded directory, or a new one and its record; empty with the
// reason in problem when neither can be had.
QString recordedTemporaryDirectory(QString *problem)
{
    const QString record = PrivateRuntimeDirectory::recordPath();
    *problem = recordDirectoryProblem(QFileInfo(record).path());
    if (!problem->isEmpty())
        return {};
    // Two starts at once must agree on one directory.
    const QString lockName = record + QStringLiteral(".lock");
    QLockFile lock(lockName);
    if (!lock.tryLock(recordLockWaitMs))
        qWarning().noquote() << QStringLiteral("Could not lock ") + lockName
                + QStringLiteral(", going on without the lock");
    const QString recorded = readRecord(record);
    const Recorded state = recordedState(recorded);
    if (state == Recorded::Own)
        return recorded;

    QByteArray pattern = QFile::encodeName(temporaryRoot() + QLatin1Char('/')
        + QCoreApplication::applicationName() + QStringLiteral("-XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        *problem = QFile::decodeName(pattern) + QStringLiteral(" cannot be made: ") + errorText();
        return {};
    }
    const QString made = QFile::decodeName(pattern);
    AtomicFileWriter writer(record, 0600);
    const AtomicFileWriter::Result result = writer.write(pattern + '\n');
    if (result != AtomicFileWriter::Result::Written
        && result != AtomicFileWriter::Result::NotSynced) {
        ::rmdir(pattern.constData());
        *problem = QStringLiteral("the record ") + record + QStringLiteral(" cannot be written: ")
            + writer.errorString();
        return {};
    }
    // A directory the system cleared away is replaced without a word.
    if (!recorded.isEmpty() && state != Recorded::Gone)
        qDebug().noquote() << QStringLiteral("The recorded private directory ") + recorded
                + QStringLiteral(" is no longer this user's; using ") + made;
    return made;
}

QString directoryOrProblem(QString *problem)
{
    const QString runtime = userRuntimeDirectory();
    if (!runtime.isEmpty())
        return runtime;
    return recordedTemporaryDirectory(problem);
}

} // namespace

QString PrivateRuntimeDirectory::path()
{
    // The single-instance check takes its socket's name from here; a start
    // that cannot go on without the directory also asks require(), which
    // says why there is none.
    QString problem;
    return directoryOrProblem(&problem);
}

QString PrivateRuntimeDirectory::existing()
{
    const QString runtime = userRuntimeDirectory();
    return runtime.isEmpty() ? existingRecorded(readRecord(recordPath())) : runtime;
}

QString PrivateRuntimeDirectory::existingRecorded(const QString &recorded)
{
    const QString runtime = userRuntimeDirectory();
    if (!runtime.isEmpty())
        return runtime;
    return recordedState(recorded) == Recorded::Own ? recorded : QString();
}

QString PrivateRuntimeDirectory::require()
{
    QString problem;
    const QString directory = directoryOrProblem(&problem);
    if (directory.isEmpty())
        throw RunnableException(QStringLiteral("Kelvoran cannot start: it has no private "
                                               "directory for its local sockets, because ")
                + problem + QStringLiteral(". Start Kelvoran in a login session that has ")
                + userRuntimeRoot() + QLatin1Char('/') + QString::number(::geteuid())
                + QStringLiteral(", or make the directory above the user's own."),
            1);
    return directory;
}

void PrivateRuntimeDirectory::removeMadeDirectory(const QString &recorded)
{
    if (recordedState(recorded) != Recorded::Own)
        return;
    // rmdir takes no link and nothing that is not empty; in the sticky
    // temporary directory no other user can put another in its place.
    if (::rmdir(QFile::encodeName(recorded).constData()) != 0 && errno != ENOTEMPTY
        && errno != EEXIST)
        qDebug().noquote() << QStringLiteral("The private directory ") + recorded
                + QStringLiteral(" cannot be removed: ") + errorText();
}

void PrivateRuntimeDirectory::setRoots(const QString &userRuntime, const QString &temporary)
{
    userRuntimeRoot() = userRuntime;
    temporaryRoot() = temporary;
}

QString PrivateRuntimeDirectory::recordPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QLatin1Char('/') + QCoreApplication::organizationName() + QLatin1Char('/')
        + QCoreApplication::applicationName() + QStringLiteral("-private-directory");
}
