#pragma once

#include "model/ProxySettings.h"
#include "settings/DnsListEntry.h"
#include "settings/DnsPreferenceAction.h"
#include "settings/Salsa20.h"
#include "settings/Settings.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

class ConnectionSettingsWriter;
struct DedicatedIpEntry;
class DnsManagerPreference;
class KillSwitchInterfaceKeys;
class LegacyConnectSettingsConverter;
class MtuPreference;
class WireGuardConfig;

// The backend's typed view of the settings file: every key the connection
// start-up, the tunnel drivers, the firewall and DNS code and the web clients
// read, with its group and default. Enumerations are stored as fixed texts.
//
// Root code acts on some of these values, and the file belongs to the user, so
// the getters of the values root acts on (the proxy endpoint, the MTU sizes,
// the DNS servers) hand out only well-formed values.
class BackendSettings : public Settings {
public:
    enum ProxyProtocol : int {
        HTTP = 0,
        SOCKS5 = 1,
    };

    enum STunnelVersion : int {
        STunnel542 = 0,
        STunnel557 = 1,
    };

    // The minimum TLS version offered to the OpenVPN management socket.
    static constexpr int tls10 = 0;
    static constexpr int tls12 = 1;
    static constexpr int tls13 = 2;

    static constexpr int windowsDriverTap0901 = 0;
    static constexpr int windowsDriverWintun = 1;

    BackendSettings() = default;
    explicit BackendSettings(const QString &filePath) : Settings(filePath) { }

    // Protection and routing.
    bool firewallBlocking() const;
    void setFirewallBlocking(bool on);
    bool lanBypass() const;
    void setLanBypass(bool on);
    bool blockInternetWhenNotConnected() const;
    void setBlockInternetWhenNotConnected(bool on);
    bool manageRoutesInHouse() const;
    void setManageRoutesInHouse(bool on);
    bool armKillswitchAfterFirstConnection() const;
    void setArmKillswitchAfterFirstConnection(bool on);
    bool preventIpv6Leak() const;
    void setPreventIpv6Leak(bool on);
    bool preventWebRtcLeak() const;
    void setPreventWebRtcLeak(bool on);
    bool checkTuntapOnConnect() const;
    void setCheckTuntapOnConnect(bool on);
    // Blocking needs the routes to be managed here.
    bool shouldBlockInternetWhenNotConnected() const;

    // Connection behaviour.
    bool autoConnectOnStartup() const;
    void setAutoConnectOnStartup(bool on);
    bool autoLoginOnConnect() const;
    void setAutoLoginOnConnect(bool on);
    bool lookupHostnameBeforeConnecting() const;
    void setLookupHostnameBeforeConnecting(bool on);
    bool terminateProcessesOnDisconnect() const;
    void setTerminateProcessesOnDisconnect(bool on);
    QStringList processesToKill() const;
    void setProcessesToKill(const QStringList &names);

    // External scripts; a script runs only when its check is true.
    bool executeExternalScripts() const;
    void setExecuteExternalScripts(bool on);
    int externalScriptTimeout() const;
    void setExternalScriptTimeout(int seconds);
    QString pathToBeforeConnectScript() const;
    void setPathToBeforeConnectScript(const QString &path);
    QString pathToAfterConnectScript() const;
    void setPathToAfterConnectScript(const QString &path);
    QString pathToAfterDisconnectScript() const;
    void setPathToAfterDisconnectScript(const QString &path);
    bool isBeforeConnectScriptEnabled() const;
    bool isAfterConnectScriptEnabled() const;
    bool isAfterDisconnectScriptEnabled() const;

    // Tunnel options.
    int tlsMinimumVersion() const;
    void setTlsMinimumVersion(int version);
    STunnelVersion stunnelVersion() const;
    void setStunnelVersion(STunnelVersion version);
    int windowsDriver() const;
    void setWindowsDriver(int driver);
    MtuPreference *mtuPreference();
    bool setMtuPreference(const MtuPreference *preference);
    // 0 leaves the link's MTU as it is. Root sets any other size on the link,
    // so the getter reads 0, with a log line, for a stored value that is no
    // plain decimal that isValidWireGuardMTUSize takes, and the setter
    // refuses such a size.
    static constexpr int maximumWireGuardMTUSize = 65535;
    static bool isValidWireGuardMTUSize(int size);
    int wireGuardMTUSize() const;
    bool setWireGuardMTUSize(int size);
    bool refreshWireGuardPriKeyBeforeConnecting();
    void setRefreshWireGuardPriKeyBeforeConnecting(bool on);

    // Proxy. The custom address and port read as empty unless they are well
    // formed, and the setters refuse malformed values (returning false).
    ProxySettings proxySettings() const;
    // The stored text of proxySettings, unchecked, and its check: a reader of
    // many sites reads the text once and checks it per site, logging as
    // proxySettings does.
    QString proxySettingsText() const;
    static ProxySettings proxySettingsFrom(const QString &text);
    void setProxySettings(ProxySettings proxy);
    ProxyProtocol proxyCustomProtocol() const;
    void setProxyCustomProtocol(ProxyProtocol protocol);
    QString proxyCustomAddress() const;
    bool setProxyCustomAddress(const QString &address);
    QString proxyCustomPort() const;
    bool setProxyCustomPort(const QString &port);
    QString proxyStealthProxyId() const;
    void setProxyStealthProxyId(const QString &id);

    // Account and configuration bookkeeping.
    QDateTime configDownloadDate() const;
    void setConfigDownloadDate(const QDateTime &date);
    void removeConfigDownloadDate();
    // Expired once more than 12 hours have passed since the download.
    bool isConfigDownloadDateExpired() const;
    bool isConfigDownloadDateExpired(const QDateTime &now) const;
    QDate nextDueDate() const;
    void setNextDueDate(const QDate &date);
    void removeNextDueDate();
    // A change of environment resets the bundle version so the next check
    // downloads the bundle of the other environment.
    void setUseTestEnvironment(bool on);

    // Runs the parameters' writer with the store at the top level; whether
    // any are stored is Settings::hasConnectionPreferences.
    void saveConnectionParameters(const ConnectionSettingsWriter &parameters);

    // Empty when the directory cannot be determined or made; the failure is
    // logged and the caller skips its file.
    std::optional<QDir> cacheDir() const;
    std::optional<QDir> userConfigDir() const;

    // Name servers.
    bool refreshLocalDnsCache() const;
    void setRefreshLocalDnsCache(bool on);
    bool blockOutsideDns() const;
    void setBlockOutsideDns(bool on);
    DnsManagerPreference *dnsManagerPreference();
    void setDnsManagerPreference(const DnsManagerPreference *manager);
    bool isAdBlockingDnsPreferred();
    void setAdBlockingDnsPreferred(bool on);
    // Root applies the servers of these actions: the setters refuse, and the
    // getters ignore, servers that are no plain addresses (DnsPreferenceAction).
    DnsPreferenceAction dnsActionOnStart();
    bool setDnsActionOnStart(const DnsPreferenceAction &action);
    DnsPreferenceAction dnsActionBeforeConnect();
    bool setDnsActionBeforeConnect(const DnsPreferenceAction &action);
    DnsPreferenceAction dnsActionAfterConnect();
    bool setDnsActionAfterConnect(const DnsPreferenceAction &action);
    int recoverDnsStackOnConnect();
    void setRecoverDnsStackOnConnect(int preference);
    // The built-in resolvers followed by the user's own entries.
    QList<DnsListEntry> customDns();
    // Stores the editable entries only; refuses the list, keeping the stored
    // one, when a server is not storable (isStorableIpAddress). Stored
    // servers are read through plainIpAddressFromStored.
    bool setCustomDns(const QList<DnsListEntry> &entries);
    QJsonObject dnsAfterConnectToJson();

    // Secrets, stored enciphered under the installation's key (InstallationKey);
    // missing or unreadable key material makes them read as absent.
    enum class SecretUse { Read, Write };
    using WireGuardKeyGenerator = std::function<QString()>;

    void setLoginCredentials(const QString &username, const QString &password);
    // Empty when none are stored or they cannot be read.
    QJsonObject loginCredentials();
    QString loginUsername();
    QString loginPassword();
    bool hasLoginCredentials();
    bool isLoggedIn();
    void removeLoginCredentials();
    // An empty token, as logging out stores it, needs no key.
    void setSecurityToken(const QString &token);
    QString securityToken();
    bool hasSecurityToken();
    void setWireGuardPrivateKey(const QString &key);
    // The stored key; when none is stored, a new one from the key generator,
    // stored before it is returned. Empty, with a log line, when none can be made.
    QString wireGuardPrivateKey();
    // How wireGuardPrivateKey makes a key: the application installs the
    // WireGuard tool's (generateWireGuardPrivateKey) at start.
    static void setWireGuardKeyGenerator(WireGuardKeyGenerator generator);
    // The cipher of the older, unsealed form of one stored secret, named by
    // its path from the top of the file, e.g.
    // "server-sites/dedicated-ip/1/dedicatedIpWireGuardPrivateKey" (elements
    // numbered as in the file). Write makes the installation key when there
    // is none; Read never does.
    std::optional<Salsa20> makeSecretCipher(const QString &valueName, SecretUse use);

    // The dedicated IPs and the personal WireGuard servers: arrays under the
    // top-level group "server-sites". Sites are made of them, and back, by the
    // server-list library (serverlist/StoredServerSites.h). The readers and
    // the key writer do nothing without a configuration directory.
    QList<DedicatedIpEntry> dedicatedIpEntries();
    // Replaces the stored list, the WireGuard key data enciphered; leaves it
    // as it is when the key data cannot be enciphered. The stored elements
    // numbered in keptElements (from 0), which the caller could not read, are
    // carried over.
    void setDedicatedIpEntries(
        const QList<DedicatedIpEntry> &entries, const QList<int> &keptElements = {});
    using DedicatedIpMatcher = std::function<bool(const DedicatedIpEntry &)>;
    // Stores the key data, enciphered, into the first element that matches.
    void setDedicatedIpWireGuardKeyData(
        const DedicatedIpMatcher &matches, const QByteArray &keyData);
    // The stored entries that are valid configurations. The others are left
    // out with a debug line that never holds the text. Entries that older
    // versions stored as plain base64 are stored again enciphered.
    QList<WireGuardConfig> wireGuardCustomConfigs();
    // Replaces the stored list, each configuration text enciphered; leaves it
    // as it is when a text cannot be enciphered. Stored entries that are no
    // valid configurations are carried over.
    void setWireGuardCustomConfigs(const QList<WireGuardConfig> &configs);
    // How many stored entries wireGuardCustomConfigs leaves out; their texts
    // are never shown or logged.
    int unreadableWireGuardCustomConfigCount();

    // What logging out does to the store: the credentials, the token, the
    // dedicated IPs the account service manages and the account dates go.
    void clearAccountData();

    // Brings a file of an older layout up to the current "settingVersion",
    // one step at a time. Each step's version is on the disk as soon as the
    // step is done, so an interrupted run resumes at the step it left.
    // Versions below 1, at or above the current one, or not a number run
    // nothing.
    void migrate(
        KillSwitchInterfaceKeys &interfaceKeys, const LegacyConnectSettingsConverter &catalogue);

private:
    void migrateFrom1To2();
    void migrateFrom2To3();
    void migrateFrom3To4();
    void migrateFrom4To5();
    void migrateFrom5To6();
    void migrateFrom6To7();
    void migrateFrom7To8();
    void migrateFrom8To9(KillSwitchInterfaceKeys &interfaceKeys);
    void migrateFrom9To10(const LegacyConnectSettingsConverter &catalogue);
    void migrateFrom10To11();
    void migrateFrom11To12();
    void migrateFrom12To13(const LegacyConnectSettingsConverter &catalogue);
    void migrateFrom13To14();
    void removeIfPresent(const QStringList &keys);
    // The migrated choice keeps the site the user chose even where the
    // catalogue does not know it (yet): only its options are converted.
    void keepServerSiteId(const QString &serverSiteId);
    void removeSecretsOfLostKey();
    // How a value was stored before values were sealed.
    enum class OlderForm { Bytes, Base64 };
    std::optional<QByteArray> secretKey(const QString &valueName, SecretUse use);
    // The stored text of a secret; nothing, with a log line, when it cannot be made.
    std::optional<QString> sealSecret(const QString &valueName, const QByteArray &plain);
    // The plain secret, sealed or in the older form; nothing when it is absent,
    // its key is gone, or it was changed (logged, naming only the value).
    std::optional<QByteArray> openSecret(
        const QString &valueName, const QVariant &stored, OlderForm olderForm);
    // Each stored custom configuration, or nothing where it does not read;
    // plainElements gets those stored in the clear by older versions.
    QList<std::optional<WireGuardConfig>> storedCustomConfigs(QList<int> *plainElements);
    // Replaces an array of the top level by the elements, the value at
    // secretKey sealed for its place, and keeps the stored keptElements, each
    // in its place where it can be.
    bool replaceArray(const QString &array, const QString &secretKey, OlderForm olderForm,
        const QList<QVariantMap> &elements, const QList<int> &keptElements);
    void removeServerManagedDedicatedIps();
    QString scriptPath(const QString &key) const;
    // Empty or a text isValid takes: a stored text it refuses reads as empty
    // and the setter refuses it, each with a log line naming what it is.
    QString checkedText(
        const QString &key, bool (*isValid)(const QString &), const char *what) const;
    bool setCheckedText(const QString &key, const QString &text, bool (*isValid)(const QString &),
        const char *what);
    bool isScriptEnabled(const QString &path) const;
    DnsPreferenceAction dnsAction(const QString &group);
    bool setDnsAction(const QString &group, const DnsPreferenceAction &action);
};
