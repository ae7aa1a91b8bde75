#include "protection/SavedCleanUpChoices.h"

#include "os/linux/RootStateDirectory.h"
#include "settings/LogHandlerOption.h"

#include <QFile>

namespace {

const QString recordName = QStringLiteral("clean-up-choices");
const QByteArray logField = "log ";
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
    return field(logField) == LogHandlerOption::stdErr()->name().toLatin1()
        ? LogHandlerOption::stdErr()
        : LogHandlerOption::none();
}

QString SavedCleanUpChoices::privateDirectory()
{
    return QFile::decodeName(field(directoryField));
}

bool SavedCleanUpChoices::write(
    const LogHandlerOption *logHandlerOption, const QString &privateDirectory, QString *problem)
{
    const QByteArray directory = QFile::encodeName(privateDirectory);
    return RootStateDirectory::write(RootStateDirectory::Kind::Persistent, recordName,
        logField + logHandlerOption->name().toLatin1() + '\n'
            + (directory.contains('\n') ? QByteArray() : directoryField + directory + '\n'),
        problem);
}
