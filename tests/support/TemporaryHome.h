#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

namespace kelvoran::test {

// Points HOME and the XDG directories at a fresh private directory for as long
// as it lives, so every settings, data and log file a test touches is its own.
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome &) = delete;
    TemporaryHome &operator=(const TemporaryHome &) = delete;

    QString path() const;
    QString configDir() const;
    QString dataDir() const;

    // The settings file as Qt places it for organisation and application.
    QString settingsFilePath() const;
    QByteArray readSettingsFile() const;

    static QByteArray readFile(const QString &path);

private:
    QTemporaryDir m_dir;
    QMap<QByteArray, QByteArray> m_saved;
};

} // namespace kelvoran::test
