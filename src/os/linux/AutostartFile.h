#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

// The login-time entry of the program: the desktop file beside the
// executable, copied into the user's XDG autostart directory. Made for one
// operation; works with the user's own ids.
class AutostartFile {
public:
    // sourceDirectory holds the desktop file; empty means the executable's directory.
    explicit AutostartFile(const QString &sourceDirectory = QString());

    bool isInstalled() const;
    // Copies the desktop file into the autostart directory, made when
    // missing. An entry already there counts as installed. False when the
    // directory cannot be made or the file not copied.
    bool install() const;
    // True when no entry is left.
    bool uninstall() const;
    QString directoryPath() const;
    // The desktop file the installation keeps beside the executable.
    bool hasSource() const { return m_source.exists(); }
    QString sourcePath() const { return m_source.filePath(); }

private:
    QString targetPath() const;
    // Others may read the entry but only the user may change what runs at login.
    void restrictPermissions() const;

    QDir m_directory;
    QFileInfo m_source;
};
