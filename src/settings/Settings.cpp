#include "settings/Settings.h"

#include "base/AtomicFileWriter.h"
#include "base/UserFile.h"
#include "model/ConnectionPreferenceKeys.h"
#include "model/ConnectionPreferences.h"
#include "model/GeoLocation.h"
#include "model/TunnelType.h"
#include "settings/LogHandlerOption.h"
#include "settings/SettingsFileCheck.h"
#include "settings/SettingsFileFormat.h"
#include "settings/UserStatistics.h"
#include "settings/isPlainIpAddress.h"
#include "settings/setIfChanged.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString preferencesGroup = QStringLiteral("preferences");
const QString myLocationPrefix = QStringLiteral("my-location");
const QString tunnelTypeKey = QStringLiteral("connect/tunnelType");
const QString logHandlerOptionKey = QStringLiteral("logHandlerOption");
const QString userStatisticsKey = QStringLiteral("user-statistics");
const QString perSiteGroup = QStringLiteral("server-sites/public");
const QString configDirKey = QStringLiteral("config/configDir");
const QString configVersionKey = QStringLiteral("config/version");
const QString configMd5Key = QStringLiteral("config/md5sum");
const QString configHighestVersionKey = QStringLiteral("config/highestVersion");

// Where QSettings itself puts the user-scope file of this organisation and
// application on Linux. Computed on every use, because QSettings caches its
// own default directory for the whole process.
QString defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/DravimondLLC/Kelvoran.conf");
}

// The file will hold enciphered credentials: create it readable by its owner
// only. QSettings keeps an existing file's mode when it writes it again.
QString createdPrivately(const QString &path)
{
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        const int fd = ::open(
            QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    return path;
}

// The path of the store of a settings file that is not read: a file that
// cannot exist and whose directory cannot be made, so that the store keeps
// its changes in memory only and never writes in the user's place. It is
// never named to her: every message names her own file.
const QString unreadFilePath = QStringLiteral("/proc/self/settings-file-not-read/Kelvoran.conf");

QString systemWords()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Why QSettings finds the file at path not writable, asked of the system as
// she would ask it (through her links, with her ids).
QString whyNotWritable(const QString &path)
{
    const QFileInfo file(path);
    const QByteArray name = QFile::encodeName(path);
    if (file.exists() && ::access(name.constData(), W_OK) != 0)
        return QStringLiteral("you may not write it: ") + systemWords();
    const QString folder
        = QFileInfo(file.canonicalFilePath().isEmpty() ? path : file.canonicalFilePath())
              .absolutePath();
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        return QStringLiteral("you may not write its folder %1: %2").arg(folder, systemWords());
    return QStringLiteral("it cannot be written");
}

// Where a link at path leads, for a reason about the file she sees.
QString behindLink(const QString &path, const QString &reason)
{
    const QFileInfo file(path);
    return file.isSymLink()
        ? reason + QStringLiteral(" (it is a link to %1)").arg(file.symLinkTarget())
        : reason;
}

void logUnreadable(const QString &key)
{
    qDebug() << "Settings: the stored value of" << key << "is unreadable, using the default";
}

} // namespace

Settings::Settings() : Settings(defaultFilePath()) { }

Settings::Settings(const QString &filePath)
    : m_fileName(createdPrivately(filePath)),
      // QSettings opens the path with a plain open, which would wait on a
      // FIFO and follow a link, and reads it whole: it is asked first, and
      // what QSettings opens is checked again as it reads (SettingsFileFormat).
      m_unreadReason(SettingsFileCheck::problem(m_fileName)),
      m_store(m_unreadReason.isEmpty() ? m_fileName : unreadFilePath, SettingsFileFormat::format())
{
    m_store.beginGroup(preferencesGroup);
}

Settings::~Settings()
{
    // A file not read is not written: its changes stay in memory, without
    // the word of a failed write of a file that was never hers.
    if (m_unreadReason.isEmpty())
        SettingsFileFormat::sync(m_store);
    else
        SettingsFileFormat::keepPendingChanges(m_store.fileName());
}

bool Settings::isWritable() const
{
    return m_store.isWritable();
}

bool Settings::sync()
{
    if (m_unreadReason.isEmpty())
        return SettingsFileFormat::sync(m_store);
    qWarning().noquote() << "Settings: not writing" << m_fileName
                         << "- it was not read:" << m_unreadReason;
    SettingsFileFormat::keepPendingChanges(m_store.fileName());
    return false;
}

QString Settings::problem() const
{
    if (!m_unreadReason.isEmpty())
        return behindLink(m_fileName, m_unreadReason)
            + QStringLiteral("; it is left as it is, and the defaults are used: put a settings "
                             "file there, or remove what is there so that a new one is made");
    if (m_store.isWritable())
        return QString();
    return behindLink(m_fileName, whyNotWritable(m_fileName))
        + QStringLiteral("; make it yours and writable again, or have it written anew as "
                         "yours (kelvoran --settings rewrite)");
}

QString Settings::fileName() const
{
    return m_fileName;
}

bool Settings::rewriteFile(QString *why)
{
    // Read as the store reads it: through her links, no wait, no more than a
    // settings file may hold.
    QString problem;
    const std::optional<QByteArray> content = UserFile::read(fileName(), &problem);
    if (content) {
        // The new file replaces the old one only once it is complete on
        // disk, so a failed write leaves the settings (and the stored
        // credentials) as they were. It is a new file of the user, made in
        // the directory of the file her link leads to, so the repair also
        // works on a file she may no longer write, and the link stays.
        AtomicFileWriter writer(fileName(), 0600);
        writer.followLinks();
        const AtomicFileWriter::Result result = writer.write(*content);
        // Not synced: the new file is in place, only a crash now could undo it.
        if (result == AtomicFileWriter::Result::Written
            || result == AtomicFileWriter::Result::NotSynced)
            return true;
        problem = writer.errorString();
    } else if (problem.isEmpty()) {
        problem = QStringLiteral("there is no such file");
    }
    problem = behindLink(fileName(), problem);
    qWarning().noquote() << "Settings: not rewriting" << fileName() << "-" << problem;
    if (why)
        *why = problem;
    return false;
}

bool Settings::isMigrationFromAskOnStartDone()
{
    TopLevelScope topLevel(m_store);
    return boolValue(QStringLiteral("dns/migrationFromAskOnStartWasDone"), false);
}

void Settings::removeMigrationFromAskOnStartDone()
{
    TopLevelScope topLevel(m_store);
    m_store.remove(QStringLiteral("dns/migrationFromAskOnStartWasDone"));
}

bool Settings::isMigrationFromIKSDone() const
{
    return boolValue(QStringLiteral("migrationFromIKSWasDone"), false);
}

void Settings::removeMigrationFromIKSDone()
{
    m_store.remove(QStringLiteral("migrationFromIKSWasDone"));
}

bool Settings::hasMyLocation()
{
    return myLocation().isValid();
}

void Settings::setMyLocation(const GeoLocation &location)
{
    TopLevelScope topLevel(m_store);
    location.save(m_store, myLocationPrefix);
}

GeoLocation Settings::myLocation()
{
    TopLevelScope topLevel(m_store);
    return GeoLocation::load(m_store, myLocationPrefix);
}

bool Settings::hasConfigDir()
{
    TopLevelScope topLevel(m_store);
    return !m_store.value(configDirKey).toString().isEmpty();
}

QDir Settings::configDir()
{
    if (!hasConfigDir())
        qDebug() << "Accessing configDir(), but configDir is not set. Call hasConfigDir() first!";
    TopLevelScope topLevel(m_store);
    return QDir(stringValue(configDirKey, QString()));
}

std::optional<int> Settings::installedConfigVersion()
{
    TopLevelScope topLevel(m_store);
    bool readable = false;
    const int version = m_store.value(configVersionKey, 0).toInt(&readable);
    return readable ? std::optional<int>(version) : std::nullopt;
}

int Settings::highestConfigVersion()
{
    TopLevelScope topLevel(m_store);
    return m_store.value(configHighestVersionKey, 0).toInt();
}

void Settings::setInstalledConfig(const QString &directory, int version, const QString &md5)
{
    const int highest = highestConfigVersion();
    TopLevelScope topLevel(m_store);
    setIfChanged(m_store, configDirKey, directory);
    setIfChanged(m_store, configVersionKey, version);
    setIfChanged(m_store, configMd5Key, md5);
    setIfChanged(m_store, configHighestVersionKey, qMax(highest, version));
}

void Settings::forgetInstalledConfig()
{
    TopLevelScope topLevel(m_store);
    for (const QString &key : { configDirKey, configVersionKey, configMd5Key })
        m_store.remove(key);
}

void Settings::setConfigCheckTime(const QString &time)
{
    TopLevelScope topLevel(m_store);
    m_store.setValue(QStringLiteral("config/last-check"), time);
}

QString Settings::webServiceHost(const QString &key) const
{
    return stringValue(key, QString());
}

bool Settings::setPinnedIp(const QString &serverSiteId, const QHostAddress &address)
{
    // Root connects to it and routes it.
    if (!isStorableIpAddress(address)) {
        qWarning() << "Settings: refusing the pinned address" << address.toString();
        return false;
    }
    TopLevelScope topLevel(m_store);
    m_store.setValue(perSiteKey(serverSiteId, QStringLiteral("pinned-ip")), address.toString());
    return true;
}

QHostAddress Settings::pinnedIp(const QString &serverSiteId)
{
    TopLevelScope topLevel(m_store);
    const QString key = perSiteKey(serverSiteId, QStringLiteral("pinned-ip"));
    return plainIpAddressFromStored(stringValue(key, QString()), key);
}

void Settings::setPinnedIpEnabled(const QString &serverSiteId, bool enabled)
{
    TopLevelScope topLevel(m_store);
    m_store.setValue(perSiteKey(serverSiteId, QStringLiteral("pinned-ip-enabled")), enabled);
}

bool Settings::isPinnedIpEnabled(const QString &serverSiteId)
{
    bool enabled = false;
    {
        TopLevelScope topLevel(m_store);
        enabled = boolValue(perSiteKey(serverSiteId, QStringLiteral("pinned-ip-enabled")), false);
    }
    return enabled && !pinnedIp(serverSiteId).isNull();
}

void Settings::removePinnedIp(const QString &serverSiteId)
{
    TopLevelScope topLevel(m_store);
    m_store.remove(perSiteKey(serverSiteId, QStringLiteral("pinned-ip")));
    m_store.remove(perSiteKey(serverSiteId, QStringLiteral("pinned-ip-enabled")));
}

bool Settings::isFavorite(const QString &serverSiteId)
{
    TopLevelScope topLevel(m_store);
    return boolValue(perSiteKey(serverSiteId, QStringLiteral("favorite")), false);
}

void Settings::addFavorite(const QString &serverSiteId)
{
    TopLevelScope topLevel(m_store);
    m_store.setValue(perSiteKey(serverSiteId, QStringLiteral("favorite")), true);
}

void Settings::removeFavorite(const QString &serverSiteId)
{
    TopLevelScope topLevel(m_store);
    m_store.remove(perSiteKey(serverSiteId, QStringLiteral("favorite")));
}

StoredSiteSettings Settings::storedSiteSettings()
{
    TopLevelScope topLevel(m_store);
    m_store.beginGroup(perSiteGroup);
    StoredSiteSettings stored;
    // "<site>/<name>": deeper keys belong to no site id, which never holds a slash.
    for (const QString &key : m_store.allKeys()) {
        const int slash = key.indexOf(QLatin1Char('/'));
        if (slash > 0 && key.indexOf(QLatin1Char('/'), slash + 1) < 0)
            stored.add(key.left(slash), key.mid(slash + 1), m_store.value(key));
    }
    m_store.endGroup();
    return stored;
}

void Settings::setTunnelType(const TunnelType *tunnelType)
{
    TopLevelScope topLevel(m_store);
    m_store.setValue(tunnelTypeKey, tunnelType->name());
}

const TunnelType *Settings::tunnelType()
{
    TopLevelScope topLevel(m_store);
    return TunnelType::fromName(stringValue(tunnelTypeKey, TunnelType::wireGuard()->name()));
}

QString Settings::serverSiteId()
{
    TopLevelScope topLevel(m_store);
    m_store.beginGroup(ConnectionSettingsKey::group);
    const QString id = stringValue(
        ConnectionSettingsKey::serverSiteId, ConnectionSettingsKey::defaultServerSiteId);
    m_store.endGroup();
    return id;
}

void Settings::setServerSiteId(const QString &serverSiteId)
{
    TopLevelScope topLevel(m_store);
    m_store.beginGroup(ConnectionSettingsKey::group);
    m_store.setValue(ConnectionSettingsKey::serverSiteId, serverSiteId);
    m_store.endGroup();
}

void Settings::removeServerSiteId()
{
    TopLevelScope topLevel(m_store);
    m_store.beginGroup(ConnectionSettingsKey::group);
    m_store.remove(ConnectionSettingsKey::serverSiteId);
    m_store.endGroup();
}

void Settings::saveConnectionPreferences(const ConnectionPreferences &preferences)
{
    TopLevelScope topLevel(m_store);
    preferences.writeSettings(m_store);
}

bool Settings::hasConnectionPreferences()
{
    TopLevelScope topLevel(m_store);
    return hasStoredConnectionPreferences(m_store);
}

QSharedPointer<ConnectionPreferences> Settings::loadConnectionPreferences(
    const ConnectionPreferencesReader &reader)
{
    if (!reader)
        throw std::bad_function_call();
    TopLevelScope topLevel(m_store);
    return reader(m_store);
}

bool Settings::boolValue(const QString &key, bool defaultValue) const
{
    return storedBool(m_store.value(key), key, defaultValue);
}

bool Settings::storedBool(const QVariant &stored, const QString &key, bool defaultValue)
{
    if (!stored.isValid())
        return defaultValue;
    if (stored.userType() == QMetaType::Bool)
        return stored.toBool();
    // QVariant would read any text but "false" and "0" as true; accept only
    // the forms a boolean is written in.
    const QString text = stored.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    logUnreadable(key);
    return defaultValue;
}

int Settings::intValue(const QString &key, int defaultValue) const
{
    const QVariant stored = m_store.value(key);
    if (!stored.isValid())
        return defaultValue;
    bool ok = false;
    const int value = stored.toInt(&ok);
    if (ok)
        return value;
    logUnreadable(key);
    return defaultValue;
}

QString Settings::stringValue(const QString &key, const QString &defaultValue) const
{
    return storedString(m_store.value(key), key, defaultValue);
}

QString Settings::storedString(
    const QVariant &stored, const QString &key, const QString &defaultValue)
{
    if (!stored.isValid())
        return defaultValue;
    QVariant converted = stored;
    if (converted.convert(QMetaType::QString))
        return converted.toString();
    logUnreadable(key);
    return defaultValue;
}

int Settings::readableArraySize(const QString &array)
{
    int highestElement = 0;
    m_store.beginGroup(array);
    for (const QString &element : m_store.childGroups())
        highestElement = qMax(highestElement, element.toInt());
    m_store.endGroup();
    const int size = m_store.beginReadArray(array);
    m_store.endArray();
    return qMin(size, highestElement);
}

QString Settings::perSiteKey(const QString &serverSiteId, const QString &name)
{
    return perSiteGroup + QLatin1Char('/') + perSiteKeyPart(serverSiteId) + QLatin1Char('/') + name;
}

QString Settings::perSiteKeyPart(const QString &serverSiteId)
{
    if (!serverSiteId.contains(QLatin1Char('/')))
        return serverSiteId;
    QString part = serverSiteId;
    part.replace(QLatin1Char('/'), QLatin1Char('_'));
    return part;
}

Settings::TopLevelScope::TopLevelScope(QSettings &store) : m_store(store)
{
    m_store.endGroup();
}

Settings::TopLevelScope::~TopLevelScope()
{
    m_store.beginGroup(preferencesGroup);
}

void Settings::setLogHandlerOption(const LogHandlerOption *option)
{
    m_store.setValue(logHandlerOptionKey, option->name());
}

LogHandlerOption *Settings::logHandlerOption() const
{
    return LogHandlerOption::fromName(m_store.value(logHandlerOptionKey).toString());
}

QVariantMap Settings::serverUsageStatistics() const
{
    return m_store.value(userStatisticsKey, QVariantMap()).toMap();
}

void Settings::reset()
{
    const GeoLocation location = myLocation();
    {
        TopLevelScope topLevel(m_store);
        const int settingVersion = m_store.value(QStringLiteral("settingVersion"), 1).toInt();
        const QString installId
            = m_store.value(QStringLiteral("lifecycle/installId"), QString()).toString();
        const QString configDir = m_store.value(configDirKey).toString();
        qDebug() << "Settings reset, install id:" << installId;

        SettingsFileFormat::clear(m_store);

        // Emptied here, in this object's own file, which need not be the
        // default one that UserStatistics::save writes.
        UserStatistics::Map &statistics = UserStatistics::instance();
        statistics.clear();
        m_store.beginGroup(preferencesGroup);
        UserStatistics::writeTo(statistics, m_store);
        m_store.endGroup();

        m_store.setValue(QStringLiteral("lifecycle/installId"), installId);
        m_store.setValue(configDirKey, configDir);
        m_store.setValue(QStringLiteral("settingVersion"), settingVersion);
    }
    setMyLocation(location);
}
