#include "os/linux/RootStateDirectory.h"

#include "base/AtomicFileWriter.h"
#include "os/linux/RootSwitch.h"

#include <QDebug>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString directoryPath = QStringLiteral("/run/kelvoran");
constexpr qint64 maximumRecordSize = 1024 * 1024;

// Root for the system calls only: what goes wrong is logged after the scope.
class RootIds {
public:
    RootIds() { raiseEffectiveIds(); }
    ~RootIds() { lowerEffectiveIds(); }
    RootIds(const RootIds &) = delete;
    RootIds &operator=(const RootIds &) = delete;
};

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) { }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// A plain file name, so a record never lies outside the directory.
bool isRecordName(const QString &name)
{
    if (name.isEmpty() || name.size() > 64 || name.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : name) {
        const bool plain = c.unicode() < 128
            && (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('.')
                || c == QLatin1Char('_'));
        if (!plain)
            return false;
    }
    return true;
}

QString failure(const QString &what, const QString &name)
{
    return what.arg(name, QString::fromLocal8Bit(std::strerror(errno)));
}

bool reportedAs(const QString &problem, bool result)
{
    if (!problem.isEmpty())
        qWarning().noquote() << "Root state: " + problem;
    return result;
}

QByteArray readAll(int fd, const QString &name, QString *problem)
{
    QByteArray content;
    char buffer[4096];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *problem = failure(QStringLiteral("cannot read the record %1: %2"), name);
            return {};
        }
        if (got == 0)
            return content;
        content.append(buffer, int(got));
    }
}

std::optional<QByteArray> readRecord(int directory, const QString &name, QString *problem)
{
    const Descriptor file(::openat(directory, QFile::encodeName(name).constData(),
        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno != ENOENT)
            *problem = failure(QStringLiteral("cannot open the record %1: %2"), name);
        return std::nullopt;
    }
    struct stat status { };
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)
        || status.st_uid != ::geteuid() || status.st_size > maximumRecordSize) {
        *problem = QStringLiteral("the record %1 is no file of root's; it is not read").arg(name);
        return std::nullopt;
    }
    const QByteArray content = readAll(file.get(), name, problem);
    if (!problem->isEmpty())
        return std::nullopt;
    return content;
}

} // namespace

QString RootStateDirectory::path()
{
    return directoryPath;
}

int RootStateDirectory::openAsRoot(QString *problem)
{
    const QByteArray native = QFile::encodeName(directoryPath);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        *problem = failure(QStringLiteral("cannot make %1: %2"), directoryPath);
        return -1;
    }
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *problem = failure(QStringLiteral("cannot open %1: %2"), directoryPath);
        return -1;
    }
    struct stat status { };
    if (::fstat(fd, &status) != 0) {
        *problem = failure(QStringLiteral("cannot look at %1: %2"), directoryPath);
        ::close(fd);
        return -1;
    }
    if (status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) {
        *problem = directoryPath
            + QStringLiteral(
                " is not root's alone: it has owner %1 and mode %2, where owner %3 and "
                "mode 0700 are needed; nothing is kept there")
                  .arg(status.st_uid)
                  .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'))
                  .arg(::geteuid());
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<QByteArray> RootStateDirectory::read(const QString &name)
{
    if (!isRecordName(name))
        return std::nullopt;
    QString problem;
    std::optional<QByteArray> content;
    {
        RootIds root;
        const Descriptor directory(openAsRoot(&problem));
        if (directory.get() >= 0)
            content = readRecord(directory.get(), name, &problem);
    }
    reportedAs(problem, false);
    return content;
}

bool RootStateDirectory::write(const QString &name, const QByteArray &content)
{
    if (!isRecordName(name))
        return false;
    AtomicFileWriter writer(directoryPath + QLatin1Char('/') + name, 0600);
    QString problem;
    AtomicFileWriter::Result result = AtomicFileWriter::Result::NotWritten;
    {
        RootIds root;
        const Descriptor directory(openAsRoot(&problem));
        if (directory.get() >= 0)
            result = writer.write(content);
    }
    if (problem.isEmpty() && result != AtomicFileWriter::Result::Written)
        problem = writer.errorString();
    return reportedAs(problem,
        result == AtomicFileWriter::Result::Written
            || result == AtomicFileWriter::Result::NotSynced);
}

bool RootStateDirectory::remove(const QString &name)
{
    if (!isRecordName(name))
        return false;
    QString problem;
    {
        RootIds root;
        const Descriptor directory(openAsRoot(&problem));
        if (directory.get() >= 0
            && ::unlinkat(directory.get(), QFile::encodeName(name).constData(), 0) != 0
            && errno != ENOENT)
            problem = failure(QStringLiteral("cannot remove the record %1: %2"), name);
    }
    return reportedAs(problem, problem.isEmpty());
}
