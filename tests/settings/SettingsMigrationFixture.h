#pragma once

#include "ConfigDirectory.h"
#include "TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariantMap>
#include <stdexcept>

// How the interrupted migration program ends inside step 8 to 9.
inline constexpr int interruptedExitCode = 3;

inline void writeSettingsFile(const kelvoran::test::TemporaryHome &home, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(home.settingsFilePath()).absolutePath());
    QFile file(home.settingsFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(content) != content.size())
        throw std::runtime_error("cannot write the settings file");
}

// tests/fixtures/settings-migration/version-<version>.conf as the user's
// settings file, with the changes (top-level paths; no value removes) made.
inline void installFixture(
    const kelvoran::test::TemporaryHome &home, int version, const QVariantMap &changes)
{
    writeSettingsFile(home,
        kelvoran::test::TemporaryHome::readFile(ConfigDirectory::fixturePath(
            QStringLiteral("settings-migration/version-%1.conf").arg(version))));
    if (changes.isEmpty())
        return;
    QSettings store(home.settingsFilePath(), QSettings::IniFormat);
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        if (it.value().isValid())
            store.setValue(it.key(), it.value());
        else
            store.remove(it.key());
    }
    store.sync();
}

// The values of settings file bytes by top-level path, read from a copy so that
// no settings object of this process answers from its memory.
inline QVariantMap storedValues(const QByteArray &bytes)
{
    QTemporaryDir directory;
    QFile copy(directory.filePath(QStringLiteral("copy.conf")));
    if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size())
        throw std::runtime_error("cannot copy the settings file");
    copy.close();
    QSettings store(copy.fileName(), QSettings::IniFormat);
    QVariantMap values;
    for (const QString &key : store.allKeys())
        values.insert(key, store.value(key));
    return values;
}
