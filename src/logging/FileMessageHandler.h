#pragma once

#include "logging/AbstractMessageHandler.h"

#include <QDir>
#include <QFile>
#include <QSharedPointer>
#include <QTextStream>

// Writes every log line to "log_0.txt" in the "logs" directory of the user's
// application data location, one flushed line per message, and rotates the
// files "log_0.txt" (newest) to "log_4.txt" (oldest) at 20 MiB. The log
// records connection history and addresses, so the directory is private to
// the user (0700) and the files too (0600).
//
// Constructing it installs its Qt message callback; when the directory or the
// file cannot be prepared it warns and leaves the previous output in place.
// The files are the user's and are handled with her ids, also where a line is
// logged while a thread's ids are raised: the folder is followed where she
// keeps it, file 0 must be a regular file of hers with one name, and nothing
// is ever given to her, so no file of root's or another's becomes hers.
// Releasing it puts the previous callback back. Lines written in signal
// context go to the current log file as well (SignalSafeLog).
class FileMessageHandler : public AbstractMessageHandler {
public:
    static constexpr qint64 maximumFileSize = 20971520;
    static constexpr int maximumFileCount = 5;

    FileMessageHandler();
    // The log in this directory, as a run of the client chose and made it
    // (the clean-up learns it from root's record of that run): used only
    // when it is there, never made.
    explicit FileMessageHandler(const QString &logDirectory);
    ~FileMessageHandler() override;
    FileMessageHandler(const FileMessageHandler &) = delete;
    FileMessageHandler &operator=(const FileMessageHandler &) = delete;

    static void messageHandler(
        QtMsgType type, const QMessageLogContext &context, const QString &message);

    void rotateLogFiles();

    // "log_0.txt" (the current file) to "log_4.txt".
    static QString logFileName(int number);
    // Exact names only, so that no other file of the directory is ever touched.
    static bool isNumberedLogFileName(const QString &name);
    // "log_" with a start time, as earlier versions named their files.
    static bool isDatedLogFileName(const QString &name);

    // The file the installed handler writes now; empty when no log file is
    // being written.
    static QString currentFileName();

    // The installed handler goes on in a new current file: after the log files
    // were deleted under it, it would write on into a file no one can read.
    static void reopenCurrentFile();

private:
    // Clears, rotates and opens the files of the directory, and installs the
    // callback when file 0 is open.
    void start();
    void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message);
    void passToPrevious(
        QtMsgType type, const QMessageLogContext &context, const QString &message) const;
    static void deliver(QtMessageHandler handler, FileMessageHandler *instance, QtMsgType type,
        const QMessageLogContext &context, const QString &message);
    void note(QtMsgType type, const QString &text) const;
    void removeLeftovers();
    bool openCurrentFile();
    bool reopenAfterRotation();
    void restorePrevious();
    void closeFile();
    // Hands the current log file's descriptor to the termination-signal
    // handler's log lines (standard error without one).
    static void publishDescriptor();
    void removeLogFile(const QString &path) const;

    QFile m_file;
    // The file's name: a QFile opened on a descriptor has none.
    QString m_fileName;
    QDir m_logDirectory;
    QSharedPointer<QTextStream> m_stream;
    QtMessageHandler m_previousHandler = nullptr;
    FileMessageHandler *m_previousInstance = nullptr;
    // Inside the callback: the handler's own notes go to the previous output.
    bool m_handling = false;

    static FileMessageHandler *currentInstance;
};
