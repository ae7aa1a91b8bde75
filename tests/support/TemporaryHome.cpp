/*
 * Redirects the home and XDG variables to a temporary directory and puts the old values back on
 * destruction. The change is process-wide, so code that has read the variables earlier keeps the
 * old paths, and nested objects must end in reverse order.
 */
#include "TemporaryHome.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>

namespace kelvoran::test {

namespace {
const char *const variables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                 "XDG_RUNTIME_DIR"};
}

TemporaryHome::TemporaryHome()
{
    // Saved before anything is overwritten; a name added to the paths below must be listed here
    // too, or it would not be restored.
    for (const char *name : variables)
        m_saved.insert(name, qgetenv(name));
    const QString root = m_dir.path();
    const QMap<QByteArray, QString> paths{{"HOME", root},
                                          {"XDG_CONFIG_HOME", root + "/.config"},
                                          {"XDG_DATA_HOME", root + "/.local/share"},
                                          {"XDG_CACHE_HOME", root + "/.cache"},
                                          {"XDG_RUNTIME_DIR", root + "/runtime"}};
    for (auto it = paths.cbegin(); it != paths.cend(); ++it) {
        QDir().mkpath(it.value());
        qputenv(it.key().constData(), QFile::encodeName(it.value()));
    }
    // The XDG specification requires the runtime directory to be accessible to its owner alone.
    QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TemporaryHome::~TemporaryHome()
{
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
        // qgetenv() returns a null array for an unset variable and an empty one for an empty
        // value, so each is restored as it was.
        if (it.value().isNull())
            qunsetenv(it.key().constData());
        else
            qputenv(it.key().constData(), it.value());
    }
}

QString TemporaryHome::path() const
{
    return m_dir.path();
}

QString TemporaryHome::configDir() const
{
    return m_dir.path() + "/.config";
}

QString TemporaryHome::dataDir() const
{
    return m_dir.path() + "/.local/share";
}

QString TemporaryHome::settingsFilePath() const
{
    return configDir() + "/DravimondLLC/Kelvoran.conf";
}

QByteArray TemporaryHome::readSettingsFile() const
{
    return readFile(settingsFilePath());
}

QByteArray TemporaryHome::readFile(const QString &path)
{
    return kelvoran::test::readFile(path);
}

} // namespace kelvoran::test
