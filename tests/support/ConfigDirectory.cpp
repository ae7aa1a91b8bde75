/*
 * Provides a temporary configuration directory and makes the settings point at it from
 * construction to destruction. Files enter it as copied fixtures or as bytes given by the test,
 * and a failure throws so that a test does not go on with a half-filled directory.
 */
#include "ConfigDirectory.h"

#include "settings/Settings.h"

#include <QFile>
#include <QSettings>
#include <stdexcept>

ConfigDirectory::ConfigDirectory()
{
    // Checked before the settings are touched: when a constructor throws, its destructor does not
    // run and could not unset the path.
    if (!m_directory.isValid())
        throw std::runtime_error("cannot make a temporary configuration directory");
    pointSettingsAt(m_directory.path());
}

ConfigDirectory::~ConfigDirectory()
{
    pointSettingsAt(QString());
}

void ConfigDirectory::addFixture(const QString &fixture, const QString &name)
{
    // QFile::copy refuses to overwrite, so an earlier file of that name has to go first.
    QFile::remove(filePath(name));
    if (!QFile::copy(fixturePath(fixture), filePath(name)))
        throw std::runtime_error(("cannot copy fixture " + fixture).toStdString());
}

void ConfigDirectory::write(const QString &name, const QByteArray &content)
{
    // A short write counts as a failure too.
    QFile file(filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(content) != content.size())
        throw std::runtime_error(("cannot write " + name).toStdString());
}

QString ConfigDirectory::fixturePath(const QString &fixture)
{
    return QStringLiteral(KELVORAN_FIXTURES_DIR "/") + fixture;
}

void ConfigDirectory::pointSettingsAt(const QString &path)
{
    // Takes the file name from Settings, so the path lands in the file the program itself reads.
    QSettings store(Settings().fileName(), QSettings::IniFormat);
    store.setValue(QStringLiteral("config/configDir"), path);
    // Recorded as a bundle newer than the built-in one, which would otherwise
    // be installed over it wherever the backend is built.
    if (!path.isEmpty())
        store.setValue(QStringLiteral("config/version"), installedVersion);
    store.sync();
}
