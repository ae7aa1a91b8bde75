/*
 * Checks a settings file against one set of UserFile rules, either by path or through a descriptor
 * already open, and passes each refusal through one logging step.
 */
#include "settings/SettingsFileCheck.h"

#include "base/UserFile.h"

#include <QDebug>
#include <QSet>
#include <unistd.h>

QString SettingsFileCheck::problem(const QString &path)
{
    QString problem;
    const int fd = UserFile::open(path, UserFile::Rules(), &problem);
    if (fd >= 0)
        ::close(fd);
    // The text decides, not fd: an absent file yields no descriptor but also no problem.
    return problem.isEmpty() ? problem : refused(path, problem);
}

bool SettingsFileCheck::isReadable(int descriptor, const QString &path)
{
    // The descriptor stays open, since the caller still reads from it.
    const QString problem = UserFile::problem(descriptor, UserFile::Rules());
    if (problem.isEmpty())
        return true;
    refused(path, problem);
    return false;
}

QString SettingsFileCheck::refused(const QString &path, const QString &problem)
{
    // Settings objects are made for every few values: once per file and reason.
    static QSet<QString> logged;
    const QString line = QStringLiteral("Settings: not reading ") + path + QStringLiteral(": ")
        + problem + QStringLiteral("; the defaults are used and the file is left as it is");
    // Entries stay for the whole process, so a repeated reason is silent even after the file was
    // readable in between.
    if (!logged.contains(line)) {
        logged.insert(line);
        qWarning().noquote() << line;
    }
    return problem;
}
