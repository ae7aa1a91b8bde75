/*
 * Goes through the files of the log folder and deletes those whose names mark them as logs. A file
 * that cannot be removed is logged and the loop goes on, so one failure does not keep the rest.
 */
#include "dialogs/deleteLogFiles.h"

#include "logging/FileMessageHandler.h"
#include "logging/FileMessageHandlerException.h"
#include "logging/privateLogDirectory.h"

#include <QDebug>
#include <QDir>

bool deleteLogFiles()
{
    QDir directory;
    try {
        // A throw here ends the call before anything has been deleted.
        directory = privateLogDirectory();
    } catch (const FileMessageHandlerException &exception) {
        qDebug().noquote() << QStringLiteral("Error while deleting log files: ")
                + exception.message();
        return false;
    }
    // Stays true for an empty folder, where there is nothing to fail.
    bool allNumberedRemoved = true;
    const QFileInfoList entries = directory.entryInfoList(QDir::Files, QDir::Name | QDir::Reversed);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        const bool numbered = FileMessageHandler::isNumberedLogFileName(name);
        if (!numbered && name != QLatin1String("log_.txt")
            && !FileMessageHandler::isDatedLogFileName(name))
            continue;
        if (QFile::remove(entry.absoluteFilePath()))
            continue;
        qDebug().noquote() << QStringLiteral("FileMessageHandler error, can not remove log file: ")
                + entry.absoluteFilePath();
        // Only the files the handler writes count: an old leftover changes nothing.
        if (numbered)
            allNumberedRemoved = false;
    }
    return allNumberedRemoved;
}
