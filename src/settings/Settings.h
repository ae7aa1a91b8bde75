#pragma once

#include <QDir>
#include <QHostAddress>
#include <QSettings>
#include <QSharedPointer>
#include <QString>
#include <optional>

#include "model/ConnectionPreferencesStoreInterface.h"
#include "model/SiteSettingsInterface.h"
#include "settings/StoredSiteSettings.h"

class GeoLocation;
class LogHandlerOption;
class TunnelType;

// The only door to the settings file. Made as a short-lived local value where a
// setting is needed; objects on the same file share QSettings' in-memory state.
//
// The object always sits in the group "preferences": plain keys live there,
// keys with a path live at the top level and are reached through a
// TopLevelScope, which enters "preferences" again however the accessor ends.
class Settings : public SiteSettingsInterface, public ConnectionPreferencesStoreInterface {
public:
    // The user's settings file of organisation "DravimondLLC" and application
    // "Kelvoran" in the user's configuration directory.
    Settings();
    // The file at the given path, in QSettings' INI form, read and written
    // through her links as any program of hers would (the link stays). A
    // file that may not be read (a FIFO, a device or a directory, behind a
    // link too, one too large, one she may not read: SettingsFileCheck) is
    // neither read nor written: the store runs on the defaults and keeps its
    // changes in memory for the rest of the process.
    explicit Settings(const QString &filePath);
    // Writes what this object changed; a failure leaves the file as it was
    // and the changes in memory (SettingsFileFormat).
    ~Settings();
    Settings(const Settings &) = delete;
    Settings &operator=(const Settings &) = delete;

    bool isWritable() const;
    // Why the file is not read or cannot be written, in words about the file
    // she has ("it is a FIFO (a named pipe), not a regular file"), and what
    // she can do about it; empty when it is used.
    QString problem() const;
    // Writes the changes now: false when the file could not take them, which
    // then stays as it was while this process keeps them (SettingsFileFormat).
    bool sync();
    QString fileName() const;
    // Rewrites the file with the same bytes, owned by the user the process runs
    // as; the old file stays in place unless the new one was written whole.
    // A link stays, and the file it leads to is rewritten. False, with why in
    // problem when one is given, when it could not.
    bool rewriteFile(QString *problem = nullptr);

    bool isMigrationFromAskOnStartDone();
    void removeMigrationFromAskOnStartDone();
    bool isMigrationFromIKSDone() const;
    void removeMigrationFromIKSDone();

    bool hasMyLocation();
    void setMyLocation(const GeoLocation &location);
    GeoLocation myLocation();

    bool hasConfigDir();
    QDir configDir();
    // The record of the provider bundle installed there, in the group "config".
    // The installed bundle's version, 0 when none; none when the stored text
    // is no number.
    std::optional<int> installedConfigVersion();
    // The highest version ever installed, 0 when none or unreadable.
    int highestConfigVersion();
    // Records a bundle as installed and raises the highest version to it.
    void setInstalledConfig(const QString &directory, int version, const QString &md5);
    // Removes the directory, version and checksum of the record.
    void forgetInstalledConfig();
    void setConfigCheckTime(const QString &time);

    // The host stored under key of "preferences", empty when none; ServiceHosts
    // checks it.
    QString webServiceHost(const QString &key) const;

    // Root connects to the pinned address: only a storable one
    // (isStorableIpAddress) is stored, and a stored text that is no plain
    // address reads as none, with a log line.
    bool setPinnedIp(const QString &serverSiteId, const QHostAddress &address);
    QHostAddress pinnedIp(const QString &serverSiteId) override;
    void setPinnedIpEnabled(const QString &serverSiteId, bool enabled);
    bool isPinnedIpEnabled(const QString &serverSiteId) override;
    void removePinnedIp(const QString &serverSiteId);

    bool isFavorite(const QString &serverSiteId) override;
    void addFavorite(const QString &serverSiteId);
    void removeFavorite(const QString &serverSiteId);
    // The three per-site marks above of every site, read in one pass.
    StoredSiteSettings storedSiteSettings();

    void setTunnelType(const TunnelType *tunnelType) override;
    // Unknown names give OpenVPN; nothing stored gives WireGuard.
    const TunnelType *tunnelType() override;

    // The id of the chosen site, "serverSiteid" of the top-level group
    // "connection-pref"; "USA-Dallas" when none is stored.
    QString serverSiteId();
    void setServerSiteId(const QString &serverSiteId);
    void removeServerSiteId();

    // The only contact of the connection choice with the file: each runs with
    // the store at the top level and returns to "preferences".
    void saveConnectionPreferences(const ConnectionPreferences &preferences) override;
    bool hasConnectionPreferences();
    // An empty reader throws std::bad_function_call before anything is read.
    QSharedPointer<ConnectionPreferences> loadConnectionPreferences(
        const ConnectionPreferencesReader &reader) override;

    void setLogHandlerOption(const LogHandlerOption *option);
    // An absent or unknown name gives None.
    LogHandlerOption *logHandlerOption() const;
    // The stored form of the usage statistics; only UserStatistics reads it.
    QVariantMap serverUsageStatistics() const;

    // Back to the defaults. Keeps the settings version, the install id, the
    // configuration directory and the user's location. Empties the usage
    // statistics. What recovery after a crash needs is root's, not in this
    // file, so a reset while a tunnel is up takes nothing of it away.
    virtual void reset();

protected:
    // Leaves "preferences" for the top level and enters it again when it goes.
    class TopLevelScope {
    public:
        explicit TopLevelScope(QSettings &store);
        ~TopLevelScope();
        TopLevelScope(const TopLevelScope &) = delete;
        TopLevelScope &operator=(const TopLevelScope &) = delete;

    private:
        QSettings &m_store;
    };

    QSettings &store() { return m_store; }
    const QSettings &store() const { return m_store; }

    // Typed reads of the current group that never fail: an absent key gives
    // the default, and so does a stored value that does not read as the type
    // (with a log line naming the key, never the value).
    bool boolValue(const QString &key, bool defaultValue) const;
    int intValue(const QString &key, int defaultValue) const;
    QString stringValue(const QString &key, const QString &defaultValue) const;
    // How many elements of an array of the current group to read: never more
    // than the elements present, so a damaged "size" cannot make a reader walk
    // billions of absent ones.
    int readableArraySize(const QString &array);

private:
    // Writes the statistics through the store of a settings object it makes.
    friend class UserStatistics;
    // Reads the per-site values as the accessors here do.
    friend class StoredSiteSettings;

    static QString perSiteKey(const QString &serverSiteId, const QString &name);
    // The site's part of its keys under "server-sites/public".
    static QString perSiteKeyPart(const QString &serverSiteId);
    // The typed reads above, of a value already taken from the store under key.
    static bool storedBool(const QVariant &stored, const QString &key, bool defaultValue);
    static QString storedString(
        const QVariant &stored, const QString &key, const QString &defaultValue);

    // The user's file, also when the store does not read it, and why not
    // (SettingsFileCheck).
    const QString m_fileName;
    const QString m_unreadReason;
    QSettings m_store;
};
