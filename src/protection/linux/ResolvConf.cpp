/*
 * Reads, saves, rewrites and restores the system's resolver file. save stores one of three states
 * under a purpose: a link, a regular file with its bytes, or no file. restore brings that state
 * back, so save has to come before the first rewrite. Both DNS setters go through create, and new
 * file contents reach the disk through replaceWithFile. Root ids are raised around single steps,
 * while the plain reads of the file use the ids the process already has.
 */
#include "protection/linux/ResolvConf.h"

#include "os/linux/RootSwitch.h"
#include "protection/linux/SavedResolvConf.h"
#include "protection/linux/canonicalNameServers.h"
#include "protection/linux/replaceWithSymLink.h"
#include "protection/linux/resolvConfRecordProblem.h"

#include <QDebug>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int linkBufferSize = 512;
// The trailing blank is part of the prefix: getDns matches it and create writes it.
const QLatin1String nameServerPrefix("nameserver ");

// Ties root to a block, so an early return gives the ids back too.
class RootScope {
public:
    RootScope() { switchToRoot(); }
    ~RootScope() { dropRoot(); }
    RootScope(const RootScope &) = delete;
    RootScope &operator=(const RootScope &) = delete;
};

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A regular file read as root, so a file only root may read is saved too.
// A link is never followed: what it points to is read with the user's ids.
std::optional<QByteArray> readRegularFileAsRoot(const QString &path)
{
    // Root is needed for the open alone; the descriptor stays readable after the ids are lowered.
    // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps it from waiting on a FIFO.
    raiseEffectiveIds();
    const int descriptor = ::open(
        QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    lowerEffectiveIds();
    if (descriptor < 0)
        return std::nullopt;
    QFile file;
    struct stat status;
    // The type is checked on the open descriptor, so the file tested is the file read. QFile
    // closes the descriptor once its open succeeds; until then it has to be closed here.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)
        || !file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return std::nullopt;
    }
    return file.readAll();
}

// Looked at as root: a restore makes the file missing again only on root's word.
bool existsAsRoot(const QString &path)
{
    struct stat status;
    raiseEffectiveIds();
    // lstat looks at the entry itself, so a link with a missing target still counts as existing.
    const bool exists = ::lstat(QFile::encodeName(path).constData(), &status) == 0;
    lowerEffectiveIds();
    return exists;
}

} // namespace

ResolvConf::ResolvConf() : m_file(QStringLiteral("/etc/resolv.conf")) { }

QString ResolvConf::path() const
{
    return m_file.fileName();
}

QString ResolvConf::readLinkTarget() const
{
    char buffer[linkBufferSize];
    const ssize_t length
        = ::readlink(QFile::encodeName(path()).constData(), buffer, linkBufferSize);
    // A missing path or one that is no link ends here, and callers take the empty string to mean
    // "not a link".
    if (length < 0)
        return QString();
    // readlink cuts silently and adds no terminator. A length of 511 is surely complete, but 512
    // may be a cut target, so that case is read again through Qt.
    if (length < linkBufferSize)
        return QString::fromLocal8Bit(buffer, int(length));
    qDebug() << ": returned link target is too long, falling back to QFile::symLinkTarget()";
    return m_file.symLinkTarget();
}

QStringList ResolvConf::readLines()
{
    QStringList lines;
    // A file that cannot be opened gives the same empty list as an empty file.
    if (!m_file.open(QIODevice::ReadOnly))
        return lines;
    while (!m_file.atEnd()) {
        QByteArray line = m_file.readLine();
        // The line feed goes before the carriage return, so "search lan\r\n" becomes "search lan".
        // Blank lines stay as empty strings.
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(QString::fromUtf8(line));
    }
    m_file.close();
    return lines;
}

QList<QHostAddress> ResolvConf::getDns()
{
    qDebug() << "Getting current DNS list";
    QList<QHostAddress> servers;
    for (const QString &line : readLines()) {
        if (!line.startsWith(nameServerPrefix))
            continue;
        const QString rest = line.mid(nameServerPrefix.size());
        qDebug().noquote() << "DNS found: " + quoted(rest);
        const QHostAddress address(rest);
        if (!address.isNull() && address.toString() != QLatin1String("0.0.0.0"))
            servers.append(address);
        else
            qDebug().noquote() << "Warning nameserver address could not be added. Line: "
                    + quoted(line);
    }
    return servers;
}

QList<QHostAddress> ResolvConf::getDnsOfInterface(const QString &)
{
    // The file holds one list for the whole system, so the interface name plays no part.
    return getDns();
}

bool ResolvConf::save(const QString &purpose, QString *problem)
{
    ResolvConfRecord record;
    const QString target = readLinkTarget();
    // For a link only the target text is recorded, not the contents of the file behind it.
    record.isSymlink = !target.isEmpty();
    if (record.isSymlink) {
        qDebug() << "ResolvConf::save(): resolvconf is SymLink";
        record.symlinkTarget = target;
    } else {
        qDebug() << "ResolvConf::save(): is resolvconf is not SymLink";
        record.fileExists = existsAsRoot(path());
        if (record.fileExists) {
            qDebug() << "ResolvConf::save(): resolvconf exists";
            const std::optional<QByteArray> content = readRegularFileAsRoot(path());
            if (content) {
                qDebug() << "ResolvConf::save(): reading resolvconf";
                record.content = *content;
                // Kept apart from the bytes, so that an empty file differs from one without saved
                // content.
                record.hasContent = true;
            } else {
                qDebug().noquote() << "ResolvConf::save(): could not read " + quoted(path());
                *problem = QStringLiteral("cannot read ") + path();
                // Leaves before the record is written, so an unreadable file is never saved as a
                // missing or empty one.
                return false;
            }
        } else {
            qDebug() << "ResolvConf::save(): resolvconf does not exist";
        }
    }
    return SavedResolvConf().write(purpose, record, problem);
}

bool ResolvConf::restore(const QString &purpose)
{
    const std::optional<ResolvConfRecord> record = SavedResolvConf().read(purpose);
    if (!record) {
        qDebug() << "ResolvConf::restore(): Invalid purpose";
        return false;
    }
    QString problem;
    {
        RootScope root;
        // The record is checked against the directory /etc before anything there changes. The
        // block closes before the warning below, so root is held for the check alone.
        problem = resolvConfRecordProblem(*record, QFileInfo(path()).path());
    }
    if (!problem.isEmpty()) {
        qWarning().noquote() << "ResolvConf::restore(): not restoring the saved " + quoted(purpose)
                + ", " + problem + "; " + quoted(path()) + " is left as it is";
        return false;
    }
    if (record->isSymlink) {
        qDebug() << "ResolvConf::restore(): restore symbolic link";
        RootScope root;
        // If the link cannot be made, whatever is at the path is removed as well. A false from
        // here can thus mean that the file is gone, while the refusal above leaves it in place.
        if (replaceWithSymLink(path(), record->symlinkTarget))
            return true;
        ::unlink(QFile::encodeName(path()).constData());
        qWarning().noquote() << "ResolvConf::restore(): could not restore the link "
                + quoted(path());
        return false;
    }
    if (record->fileExists) {
        qDebug() << "ResolvConf::restore(): resolvconf exists";
        const AtomicFileWriter::Result result = replaceWithFile(record->content);
        // NotSynced counts as success here, as it does in create.
        if (result == AtomicFileWriter::Result::Written
            || result == AtomicFileWriter::Result::NotSynced) {
            qDebug() << "ResolvConf::restore(): write resolvconf";
            return true;
        }
        qDebug().noquote() << "ResolvConf::restore(): could not restore " + quoted(path());
        return false;
    }
    qDebug() << "ResolvConf::restore(): resolvconf does not exist";
    RootScope root;
    // A file that is already gone is the state wanted, so ENOENT is success. errno is read before
    // root's destructor can change it.
    return ::unlink(QFile::encodeName(path()).constData()) == 0 || errno == ENOENT;
}

void ResolvConf::setDnsOfInterface(const QStringList &nameServers, const QString &)
{
    // The flag keeps the replaced contents as comments in the new file; setGlobalDns leaves them
    // out.
    create(nameServers, true);
}

void ResolvConf::setGlobalDns(const QStringList &nameServers)
{
    create(nameServers, false);
}

void ResolvConf::create(const QStringList &nameServers, bool appendReplaced)
{
    // The link target and old lines have to be read before the replacement, which would destroy
    // them.
    const QString target = readLinkTarget();
    const QStringList old = readLines();
    QString rejected;
    const std::optional<QStringList> servers = canonicalNameServers(nameServers, &rejected);
    // One bad address rejects the whole list, and the file has not been touched yet.
    if (!servers) {
        qDebug().noquote() << "ResolvConf::create(): not a name-server address: " + quoted(rejected)
                + ", aborting.";
        return;
    }

    // The program's own name in every run mode, whether or not the window's
    // translation is installed yet (or at all).
    QByteArray content = "# resolv.conf(5) file generated by Kelvoran\n";
    for (const QString &server : *servers)
        content += nameServerPrefix.latin1() + server.toLatin1() + '\n';
    content += '\n';
    if (appendReplaced) {
        content += "# ORIGINAL CONTENT:\n";
        if (!target.isEmpty()) {
            // A line break in the link's text must not start a live line.
            QString shown = target;
            shown.replace(QLatin1Char('\n'), QLatin1Char(' '))
                .replace(QLatin1Char('\r'), QLatin1Char(' '));
            content += "# was symbolic link to " + shown.toUtf8() + '\n';
        }
        for (const QString &line : old)
            content += "# " + line.toUtf8() + '\n';
    }

    // A missing file is nothing to remove: the new one is simply put there.
    switch (replaceWithFile(content)) {
    // create returns nothing, so the outcome shows up only in the log.
    case AtomicFileWriter::Result::Written:
    case AtomicFileWriter::Result::NotSynced:
        qDebug().noquote() << "ResolvConf::create(): writing new contents to " + quoted(path());
        break;
    case AtomicFileWriter::Result::NotWritten:
    case AtomicFileWriter::Result::AlreadyExists:
        qDebug().noquote() << "ResolvConf::create(): could not write to " + quoted(path());
        break;
    case AtomicFileWriter::Result::NotReplaced:
        qDebug().noquote() << "ResolvConf::create(): could not remove " + quoted(path())
                + ", aborting.";
        break;
    }
}

AtomicFileWriter::Result ResolvConf::replaceWithFile(const QByteArray &content)
{
    // Mode 0644 lets every user's programs read the file for their lookups, while only its owner
    // can write it.
    AtomicFileWriter writer(path(), 0644);
    AtomicFileWriter::Result result;
    {
        // Root for the system calls only; the log is written as the user.
        RootScope root;
        result = writer.write(content);
    }
    // NotSynced is logged as well, although callers go on as if the write had succeeded.
    if (result != AtomicFileWriter::Result::Written)
        qDebug().noquote() << "ResolvConf: " + writer.errorString();
    return result;
}
