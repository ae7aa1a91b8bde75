#include "logging/FileMessageHandler.h"

#include "base/UserFile.h"
#include "base/UsersOwnIds.h"

#include "logging/FileMessageHandlerException.h"
#include "logging/privateLogDirectory.h"

#include "os/linux/SignalSafeLog.h"

#include <QDebug>
#include <QFileInfo>
#include <QRecursiveMutex>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QStandardPaths>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

FileMessageHandler *FileMessageHandler::currentInstance = nullptr;

QString FileMessageHandler::logFileName(int number)
{
    return QStringLiteral("log_") + QString::number(number) + QStringLiteral(".txt");
}

namespace {

// Qt may log from its own threads; one lock keeps the handler chain and the
// stream consistent. Recursive, because writing a line can log again.
QRecursiveMutex handlerMutex;

// Anchored, so that other files in the directory are never renamed or deleted.
const QRegularExpression &rotationPattern()
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("log_([0-") + QString::number(FileMessageHandler::maximumFileCount)
        + QStringLiteral("]{1})\\.txt")));
    return pattern;
}

// Files named after their start time by earlier versions.
const QRegularExpression &earlierSchemePattern()
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("log_\\d{8}\\-\\d{6}\\.txt")));
    return pattern;
}

} // namespace

bool FileMessageHandler::isNumberedLogFileName(const QString &name)
{
    return rotationPattern().match(name).hasMatch();
}

bool FileMessageHandler::isDatedLogFileName(const QString &name)
{
    return earlierSchemePattern().match(name).hasMatch();
}

QString FileMessageHandler::currentFileName()
{
    QMutexLocker locker(&handlerMutex);
    return currentInstance && currentInstance->m_file.isOpen() ? currentInstance->m_fileName
                                                               : QString();
}

void FileMessageHandler::reopenCurrentFile()
{
    QMutexLocker locker(&handlerMutex);
    const UsersOwnIds users;
    if (currentInstance && currentInstance->m_file.isOpen())
        currentInstance->reopenAfterRotation();
}

FileMessageHandler::FileMessageHandler()
{
    QMutexLocker locker(&handlerMutex);
    const UsersOwnIds users;
    try {
        m_logDirectory = privateLogDirectory();
    } catch (const FileMessageHandlerException &exception) {
        qWarning().noquote() << QStringLiteral("FileMessageHandler error, log can not be written: ")
                + exception.message();
        return;
    }
    start();
}

FileMessageHandler::FileMessageHandler(const QString &logDirectory)
{
    QMutexLocker locker(&handlerMutex);
    const UsersOwnIds users;
    // Made by the run that chose it; only used here, never made.
    if (logDirectory.isEmpty() || !QFileInfo(logDirectory).isDir()) {
        qWarning().noquote() << QStringLiteral("FileMessageHandler error, log can not be written: ")
                + QStringLiteral("Can't go into ") + logDirectory;
        return;
    }
    m_logDirectory = QDir(logDirectory);
    start();
}

void FileMessageHandler::start()
{
    removeLeftovers();
    m_file.close();
    rotateLogFiles();
    if (!openCurrentFile()) {
        qWarning().noquote() << QStringLiteral("FileMessageHandler: Can't write to: ") + m_fileName;
        return;
    }
    qDebug("FileMessageHandler: installing...");
    m_previousHandler = qInstallMessageHandler(&FileMessageHandler::messageHandler);
    m_previousInstance = currentInstance;
    currentInstance = this;
    publishDescriptor();
}

FileMessageHandler::~FileMessageHandler()
{
    QMutexLocker locker(&handlerMutex);
    qDebug("FileMessageHandler: switch back to previous handler");
    qDebug("FileMessageHandler: closing log file");
    m_stream.reset();
    closeFile();
    restorePrevious();
}

void FileMessageHandler::messageHandler(
    QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QMutexLocker locker(&handlerMutex);
    if (currentInstance)
        currentInstance->handleMessage(type, context, message);
}

void FileMessageHandler::handleMessage(
    QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!m_file.isOpen()) {
        passToPrevious(type, context, message);
        return;
    }
    QScopedValueRollback<bool> handling(m_handling, true);
    if (m_file.size() > maximumFileSize) {
        // A line logged while the thread's ids are raised rotates her files
        // as she would.
        const UsersOwnIds users;
        if (!reopenAfterRotation())
            return;
    }
    const QString line = qFormatLogMessage(type, context, message);
    if (line.isNull())
        return;
    *m_stream << line << '\n';
    m_stream->flush();
}

void FileMessageHandler::passToPrevious(
    QtMsgType type, const QMessageLogContext &context, const QString &message) const
{
    deliver(m_previousHandler, m_previousInstance, type, context, message);
}

void FileMessageHandler::deliver(QtMessageHandler handler, FileMessageHandler *instance,
    QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // A handler installed over another file handler got this very callback
    // back from Qt; calling it would land here again, so go to that handler.
    if (handler == &FileMessageHandler::messageHandler) {
        if (instance)
            instance->handleMessage(type, context, message);
    } else if (handler) {
        handler(type, context, message);
    }
}

void FileMessageHandler::note(QtMsgType type, const QString &text) const
{
    // Inside the callback Qt would print a new message raw on standard error;
    // the handler's own notes go to the previous output instead.
    if (m_handling) {
        const QMessageLogContext context(nullptr, 0, nullptr, "default");
        passToPrevious(type, context, text);
    } else if (type == QtWarningMsg) {
        qWarning().noquote() << text;
    } else {
        qDebug().noquote() << text;
    }
}

void FileMessageHandler::removeLeftovers()
{
    const QString unnumbered = m_logDirectory.filePath(QStringLiteral("log_.txt"));
    if (QFileInfo::exists(unnumbered))
        removeLogFile(unnumbered);
    const QFileInfoList entries
        = m_logDirectory.entryInfoList(QDir::Files, QDir::Name | QDir::Reversed);
    for (const QFileInfo &entry : entries) {
        if (isDatedLogFileName(entry.fileName()))
            removeLogFile(entry.absoluteFilePath());
    }
}

void FileMessageHandler::rotateLogFiles()
{
    QFileInfoList logFiles;
    for (const QFileInfo &entry : m_logDirectory.entryInfoList(QDir::Files)) {
        if (isNumberedLogFileName(entry.fileName()))
            logFiles.append(entry);
    }
    if (logFiles.isEmpty() || logFiles.first().fileName() != logFileName(0)
        || logFiles.first().size() < maximumFileSize)
        return;
    while (logFiles.size() >= maximumFileCount)
        removeLogFile(logFiles.takeLast().absoluteFilePath());
    while (!logFiles.isEmpty()) {
        const QFileInfo entry = logFiles.takeLast();
        const QString path = entry.absoluteFilePath();
        bool isNumber = false;
        const int number
            = rotationPattern().match(entry.fileName()).captured(1).toInt(&isNumber, 10);
        if (!isNumber) {
            note(QtDebugMsg,
                QStringLiteral(
                    "FileMessageHandler error, can not parse correctly the logfile name: ")
                    + path);
            removeLogFile(path);
            continue;
        }
        const QString newPath = m_logDirectory.filePath(logFileName(number + 1));
        if (!QFile::rename(path, newPath)) {
            note(QtDebugMsg,
                QStringLiteral("FileMessageHandler error, can not rename the logfile: ") + path
                    + QStringLiteral(" into ") + newPath);
            removeLogFile(path);
        }
    }
}

bool FileMessageHandler::openCurrentFile()
{
    const QString name = logFileName(0);
    m_fileName = m_logDirectory.filePath(name);
    // Her folder and her file, opened with her ids (the callers lowered
    // them where a thread had them raised): the folder where she keeps it,
    // through her link; the file itself no link, no FIFO, no file of
    // another owner or with a second name, which could be one she may not
    // take over. Nothing is ever given to her: what is made here is hers.
    const UsersOwnIds users;
    const int directory = users.taken()
        ? ::open(QFile::encodeName(m_logDirectory.path()).constData(),
            O_RDONLY | O_DIRECTORY | O_CLOEXEC)
        : -1;
    if (directory < 0)
        return false;
    struct stat status { };
    QString problem;
    int fd = -1;
    if (::fstat(directory, &status) == 0 && status.st_uid == ::getuid()) {
        UserFile::Rules rules;
        rules.owner = UserFile::Owner::User;
        rules.access = UserFile::Access::Append;
        rules.bound = std::numeric_limits<qint64>::max();
        rules.directory = directory;
        rules.followLinks = false;
        fd = UserFile::open(name, rules, &problem);
    }
    ::close(directory);
    if (fd < 0)
        return false;
    if (!m_file.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
            QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    ::fchmod(m_file.handle(), 0600);
    m_stream.reset(new QTextStream(&m_file));
    m_stream->setCodec("UTF-8");
    return true;
}

bool FileMessageHandler::reopenAfterRotation()
{
    m_stream.reset();
    closeFile();
    rotateLogFiles();
    if (openCurrentFile()) {
        publishDescriptor();
        return true;
    }
    note(QtWarningMsg, QStringLiteral("FileMessageHandler: Can't write to: ") + m_fileName);
    note(QtDebugMsg, QStringLiteral("FileMessageHandler: switch back to previous handler"));
    note(QtDebugMsg, QStringLiteral("FileMessageHandler: closing log file"));
    m_file.close();
    const QtMessageHandler previousHandler = m_previousHandler;
    FileMessageHandler *const previousInstance = m_previousInstance;
    restorePrevious();
    const QMessageLogContext context(nullptr, 0, nullptr, "default");
    if (previousHandler)
        deliver(previousHandler, previousInstance, QtDebugMsg, context,
            QStringLiteral("FileMessageHandler: back to previous log message handler"));
    deliver(previousHandler, previousInstance, QtWarningMsg, context,
        QStringLiteral("FileMessageHandler error: switched back to previous handler"));
    return false;
}

void FileMessageHandler::restorePrevious()
{
    const bool announce = m_previousHandler && currentInstance == this && !m_handling;
    if (currentInstance == this) {
        currentInstance = m_previousInstance;
        if (m_previousHandler)
            qInstallMessageHandler(m_previousHandler);
    } else {
        // Released while a newer handler sits on top: that one skips this one now.
        for (FileMessageHandler *above = currentInstance; above;
             above = above->m_previousInstance) {
            if (above->m_previousInstance == this) {
                above->m_previousInstance = m_previousInstance;
                above->m_previousHandler = m_previousHandler;
                break;
            }
        }
    }
    m_previousHandler = nullptr;
    m_previousInstance = nullptr;
    publishDescriptor();
    if (announce)
        qDebug("FileMessageHandler: back to previous log message handler");
}

void FileMessageHandler::closeFile()
{
    // The signal handler must not write to a descriptor that is closed, or
    // reused by the time it writes.
    if (SignalSafeLog::descriptor() == m_file.handle())
        SignalSafeLog::setDescriptor(STDERR_FILENO);
    m_file.close();
}

void FileMessageHandler::publishDescriptor()
{
    const bool logging = currentInstance && currentInstance->m_file.isOpen();
    SignalSafeLog::setDescriptor(logging ? currentInstance->m_file.handle() : STDERR_FILENO);
}

void FileMessageHandler::removeLogFile(const QString &path) const
{
    if (!QFile::remove(path))
        note(QtDebugMsg,
            QStringLiteral("FileMessageHandler error, can not remove log file: ") + path);
}
