#include "protection/linux/ResolvConf.h"

#include "app/base/isValidLinkName.h"
#include "os/linux/RootSwitch.h"
#include "protection/linux/SavedResolvConf.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QRandomGenerator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int linkBufferSize = 512;
const QLatin1String nameServerPrefix("nameserver ");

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

// Each address becomes one line of a file that root writes: only a text that
// parses as an address gets there, in its canonical form, so no line break or
// option can ride along. The scope of a link-local address is free text to the
// parser, so it must be a link name or index.
bool validatedNameServers(const QStringList &nameServers, QStringList *validated)
{
    for (const QString &text : nameServers) {
        QHostAddress address;
        const bool valid = address.setAddress(text)
            && address.protocol() != QAbstractSocket::UnknownNetworkLayerProtocol
            && (address.scopeId().isEmpty() || isValidLinkName(address.scopeId()));
        if (!valid) {
            qDebug().noquote() << "ResolvConf::create(): not a name-server address: " + quoted(text)
                    + ", aborting.";
            return false;
        }
        validated->append(address.toString());
    }
    return true;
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
    if (length < 0)
        return QString();
    if (length < linkBufferSize)
        return QString::fromLocal8Bit(buffer, int(length));
    qDebug() << ": returned link target is too long, falling back to QFile::symLinkTarget()";
    return m_file.symLinkTarget();
}

QStringList ResolvConf::readLines()
{
    QStringList lines;
    if (!m_file.open(QIODevice::ReadOnly))
        return lines;
    while (!m_file.atEnd()) {
        QByteArray line = m_file.readLine();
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
    return getDns();
}

void ResolvConf::save(const QString &purpose)
{
    ResolvConfRecord record;
    const QString target = readLinkTarget();
    record.isSymlink = !target.isEmpty();
    if (record.isSymlink) {
        qDebug() << "ResolvConf::save(): resolvconf is SymLink";
        record.symlinkTarget = target;
    } else {
        qDebug() << "ResolvConf::save(): is resolvconf is not SymLink";
        record.fileExists = m_file.exists();
        if (record.fileExists) {
            qDebug() << "ResolvConf::save(): resolvconf exists";
            if (m_file.open(QIODevice::ReadOnly)) {
                qDebug() << "ResolvConf::save(): reading resolvconf";
                record.content = m_file.readAll();
                record.hasContent = true;
                m_file.close();
            } else {
                qDebug().noquote() << "ResolvConf::save(): could not read " + quoted(path());
            }
        } else {
            qDebug() << "ResolvConf::save(): resolvconf does not exist";
        }
    }
    SavedResolvConf().write(purpose, record);
}

void ResolvConf::restore(const QString &purpose)
{
    // The record is read with the user's ids: a settings file touched as root
    // could end up owned by root.
    const std::optional<ResolvConfRecord> record = SavedResolvConf().read(purpose);
    if (!record) {
        qDebug() << "ResolvConf::restore(): Invalid purpose";
        return;
    }
    if (record->isSymlink) {
        qDebug() << "ResolvConf::restore(): restore symbolic link";
        RootScope root;
        if (!replaceWithLink(record->symlinkTarget))
            ::unlink(QFile::encodeName(path()).constData());
    } else if (record->fileExists) {
        qDebug() << "ResolvConf::restore(): resolvconf exists";
        const AtomicFileWriter::Result result = replaceWithFile(record->content);
        if (result == AtomicFileWriter::Result::Written
            || result == AtomicFileWriter::Result::NotSynced)
            qDebug() << "ResolvConf::restore(): write resolvconf";
        else
            qDebug().noquote() << "ResolvConf::restore(): could not restore " + quoted(path());
    } else {
        qDebug() << "ResolvConf::restore(): resolvconf does not exist";
        RootScope root;
        ::unlink(QFile::encodeName(path()).constData());
    }
}

void ResolvConf::setDnsOfInterface(const QStringList &nameServers, const QString &)
{
    create(nameServers, true);
}

void ResolvConf::setGlobalDns(const QStringList &nameServers)
{
    create(nameServers, false);
}

void ResolvConf::create(const QStringList &nameServers, bool appendReplaced)
{
    const QString target = readLinkTarget();
    const QStringList old = readLines();
    QStringList servers;
    if (!validatedNameServers(nameServers, &servers))
        return;

    QByteArray content;
    content += "# resolv.conf(5) file generated by "
        + QCoreApplication::translate("QObject", "APPLICATION_NAME").toUtf8() + '\n';
    for (const QString &server : servers)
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

    struct stat status;
    int statResult;
    {
        RootScope root;
        statResult = ::lstat(QFile::encodeName(path()).constData(), &status);
    }
    if (statResult != 0) {
        qDebug().noquote() << "ResolvConf::create(): could not remove " + quoted(path())
                + ", aborting.";
        return;
    }
    switch (replaceWithFile(content)) {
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

QString ResolvConf::temporarySibling() const
{
    const QFileInfo info(path());
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".kelvoran-")
        + QString::number(QRandomGenerator::global()->generate64(), 36);
}

AtomicFileWriter::Result ResolvConf::replaceWithFile(const QByteArray &content)
{
    AtomicFileWriter writer(path(), 0644);
    AtomicFileWriter::Result result;
    {
        // Root for the system calls only; the log is written as the user.
        RootScope root;
        result = writer.write(content);
    }
    if (result != AtomicFileWriter::Result::Written)
        qDebug().noquote() << "ResolvConf: " + writer.errorString();
    return result;
}

bool ResolvConf::replaceWithLink(const QString &target)
{
    if (target.isEmpty() || target.contains(QChar()))
        return false;
    const QByteArray temporary = QFile::encodeName(temporarySibling());
    if (::symlink(QFile::encodeName(target).constData(), temporary.constData()) != 0)
        return false;
    if (::rename(temporary.constData(), QFile::encodeName(path()).constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}
