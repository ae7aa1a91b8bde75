#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

// A fresh configuration directory that the settings point at while it lives.
class ConfigDirectory {
public:
    ConfigDirectory();
    ~ConfigDirectory();
    ConfigDirectory(const ConfigDirectory &) = delete;
    ConfigDirectory &operator=(const ConfigDirectory &) = delete;

    QString path() const { return m_directory.path(); }
    QString filePath(const QString &name) const { return m_directory.filePath(name); }

    // Copies tests/fixtures/<fixture> in as <name>.
    void addFixture(const QString &fixture, const QString &name);
    void write(const QString &name, const QByteArray &content);

    static QString fixturePath(const QString &fixture);
    // The bundle version recorded for it: above the built-in bundle's.
    static constexpr int installedVersion = 1000;

    // Sets "config/configDir" and records the directory as installed bundle
    // installedVersion; an empty path unsets the directory.
    static void pointSettingsAt(const QString &path);

private:
    QTemporaryDir m_directory;
};
