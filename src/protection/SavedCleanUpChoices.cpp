/*
 * Stores a run's log option, log folder and private directory as a small text record in root's
 * persistent state, and reads them back one at a time. write() puts each value on its own line
 * behind a field name, and the readers get theirs through field(), which reads the record anew at
 * every call. A missing record, a missing line and an empty value all come back as empty.
 */
#include "protection/SavedCleanUpChoices.h"

#include "logging/FileMessageHandler.h"
#include "os/linux/RootStateDirectory.h"
#include "settings/LogHandlerOption.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString recordName = QStringLiteral("clean-up-choices");
// The space at the end belongs to each name: field() compares only the start of a line, so a bare
// "log" would match the "log-directory" line as well.
const QByteArray logField = "log ";
const QByteArray logDirectoryField = "log-directory ";
const QByteArray directoryField = "private-directory ";

// The text after the field's name on its line, empty when it has none.
QByteArray field(const QByteArray &name)
{
    const QByteArray record
        = RootStateDirectory::read(RootStateDirectory::Kind::Persistent, recordName)
              .value_or(QByteArray());
    for (const QByteArray &line : record.split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size());
    }
    return QByteArray();
}

} // namespace

const LogHandlerOption *SavedCleanUpChoices::logHandlerOption()
{
    const QByteArray option = field(logField);
    // The file option counts only with a folder on record. Without one it falls through to the
    // comparison below, which it fails, and so becomes none.
    if (option == LogHandlerOption::file()->name().toLatin1() && !logDirectory().isEmpty())
        return LogHandlerOption::file();
    return option == LogHandlerOption::stdErr()->name().toLatin1() ? LogHandlerOption::stdErr()
                                                                   : LogHandlerOption::none();
}

QString SavedCleanUpChoices::logDirectory()
{
    return QFile::decodeName(field(logDirectoryField));
}

QString SavedCleanUpChoices::privateDirectory()
{
    return QFile::decodeName(field(directoryField));
}

bool SavedCleanUpChoices::write(
    const LogHandlerOption *logHandlerOption, const QString &privateDirectory, QString *problem)
{
    // One line each: a name with a newline is not recorded.
    const auto line = [](const QByteArray &name, const QString &value) {
        // encodeName() is the counterpart of decodeName() in the readers. A newline inside a value
        // would begin a line that field() could take for another field.
        const QByteArray encoded = QFile::encodeName(value);
        return encoded.isEmpty() || encoded.contains('\n') ? QByteArray() : name + encoded + '\n';
    };
    const QString logFile = *logHandlerOption == *LogHandlerOption::file()
        ? FileMessageHandler::currentFileName()
        : QString();
    // The option's line is always written, the other two only when they have a value. A log file
    // "/a/b.log" is recorded as "log-directory /a".
    return RootStateDirectory::write(RootStateDirectory::Kind::Persistent, recordName,
        logField + logHandlerOption->name().toLatin1() + '\n'
            + line(logDirectoryField, logFile.isEmpty() ? QString() : QFileInfo(logFile).path())
            + line(directoryField, privateDirectory),
        problem);
}
