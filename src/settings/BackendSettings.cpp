/*
 * Gives typed access to the backend's stored settings, with a default for values not yet stored.
 * Choices are kept as texts and translated through tables whose positions equal the enumerator
 * values. Values with a limited range are checked both when written and when read, since the store
 * may hold something these setters never wrote. Methods that use full key paths or groups open a
 * TopLevelScope first. The directory methods create what they return.
 */
#include "settings/BackendSettings.h"

#include "settings/ConnectionSettingsWriter.h"
#include "settings/MtuPreference.h"
#include "settings/isValidProxyAddress.h"
#include "settings/isValidProxyPort.h"

#include <QDebug>
#include <QStandardPaths>

namespace {

// The order in these tables counts: a position is cast to the enumerator or constant and back. A
// new text goes in at the place that matches its number, or stored choices change their meaning.
const QStringList tlsVersionTexts { QStringLiteral("1.0"), QStringLiteral("1.2"),
    QStringLiteral("1.3") };
const QStringList windowsDriverTexts { QStringLiteral("tap0901"), QStringLiteral("wintun") };
const QStringList stunnelVersionTexts { QStringLiteral("5.42"), QStringLiteral("5.57") };
const QStringList proxySettingsTexts { QStringLiteral("DIRECT"), QStringLiteral("STEALTH"),
    QStringLiteral("CUSTOM") };
const QStringList proxyProtocolTexts { QStringLiteral("HTTP"), QStringLiteral("SOCKS5") };

const QString configDownloadDateKey = QStringLiteral("config-download-date");
const QString nextDueDateKey = QStringLiteral("next-due-date");

// 43200 seconds, compared with the age of the last download in isConfigDownloadDateExpired.
constexpr qint64 configLifetimeSeconds = 12 * 60 * 60;

// The position of the text in its enumeration's table, or the fallback.
int indexOfText(const QString &text, const QStringList &texts, int fallback)
{
    // The comparison is exact and case-sensitive. For the TLS table "1.2" gives 1, while "1.1"
    // gives -1 and so the fallback.
    const int index = texts.indexOf(text);
    return index >= 0 ? index : fallback;
}

void logUnexpectedSwitchValue(const char *origin, const QString &value)
{
    qDebug().noquote().nospace() << origin << " Unexpected switch value: " << value;
}

std::optional<QDir> madeDirectory(const QString &path)
{
    // mkpath also succeeds when the directory is already there, so repeated calls are fine and
    // only a real failure gives no directory.
    if (!QDir().mkpath(path)) {
        qDebug().noquote() << "Warning: Can not create " + path;
        return std::nullopt;
    }
    return QDir(path);
}

} // namespace

bool BackendSettings::firewallBlocking() const
{
    return boolValue(QStringLiteral("firewall-blocking"), true);
}

void BackendSettings::setFirewallBlocking(bool on)
{
    store().setValue(QStringLiteral("firewall-blocking"), on);
}

bool BackendSettings::lanBypass() const
{
    return boolValue(QStringLiteral("lan-bypass"), true);
}

void BackendSettings::setLanBypass(bool on)
{
    store().setValue(QStringLiteral("lan-bypass"), on);
}

bool BackendSettings::blockInternetWhenNotConnected() const
{
    return boolValue(QStringLiteral("block-internet-when-not-connected"), false);
}

void BackendSettings::setBlockInternetWhenNotConnected(bool on)
{
    store().setValue(QStringLiteral("block-internet-when-not-connected"), on);
}

bool BackendSettings::manageRoutesInHouse() const
{
    return boolValue(QStringLiteral("manage-routes-in-house"), true);
}

void BackendSettings::setManageRoutesInHouse(bool on)
{
    store().setValue(QStringLiteral("manage-routes-in-house"), on);
}

bool BackendSettings::armKillswitchAfterFirstConnection() const
{
    return boolValue(QStringLiteral("arm-killswitch-after-first-connection"), true);
}

void BackendSettings::setArmKillswitchAfterFirstConnection(bool on)
{
    store().setValue(QStringLiteral("arm-killswitch-after-first-connection"), on);
}

bool BackendSettings::preventIpv6Leak() const
{
    return boolValue(QStringLiteral("prevent-ipv6-leak"), true);
}

void BackendSettings::setPreventIpv6Leak(bool on)
{
    store().setValue(QStringLiteral("prevent-ipv6-leak"), on);
}

bool BackendSettings::preventWebRtcLeak() const
{
    return boolValue(QStringLiteral("prevent-web-rtc-leak"), true);
}

void BackendSettings::setPreventWebRtcLeak(bool on)
{
    store().setValue(QStringLiteral("prevent-web-rtc-leak"), on);
}

bool BackendSettings::checkTuntapOnConnect() const
{
    return boolValue(QStringLiteral("check-tuntap-on-connect"), true);
}

void BackendSettings::setCheckTuntapOnConnect(bool on)
{
    store().setValue(QStringLiteral("check-tuntap-on-connect"), on);
}

// The block applies only while routes are managed in-house. With that switched off the result is
// false even if the block is set, and the stored choice is kept for later.
bool BackendSettings::shouldBlockInternetWhenNotConnected() const
{
    return manageRoutesInHouse() && blockInternetWhenNotConnected();
}

bool BackendSettings::autoConnectOnStartup() const
{
    return boolValue(QStringLiteral("auto-connect-on-startup"), false);
}

void BackendSettings::setAutoConnectOnStartup(bool on)
{
    store().setValue(QStringLiteral("auto-connect-on-startup"), on);
}

bool BackendSettings::autoLoginOnConnect() const
{
    return boolValue(QStringLiteral("auto-login-on-connect"), true);
}

void BackendSettings::setAutoLoginOnConnect(bool on)
{
    store().setValue(QStringLiteral("auto-login-on-connect"), on);
}

bool BackendSettings::lookupHostnameBeforeConnecting() const
{
    return boolValue(QStringLiteral("lookup-hostname-before-connecting"), true);
}

void BackendSettings::setLookupHostnameBeforeConnecting(bool on)
{
    store().setValue(QStringLiteral("lookup-hostname-before-connecting"), on);
}

bool BackendSettings::terminateProcessesOnDisconnect() const
{
    return boolValue(QStringLiteral("terminate-processes-on-disconnect"), false);
}

void BackendSettings::setTerminateProcessesOnDisconnect(bool on)
{
    store().setValue(QStringLiteral("terminate-processes-on-disconnect"), on);
}

// Without a stored value this is an empty list, as an invalid QVariant converts to one.
QStringList BackendSettings::processesToKill() const
{
    return store().value(QStringLiteral("processes-to-kill")).toStringList();
}

void BackendSettings::setProcessesToKill(const QStringList &names)
{
    store().setValue(QStringLiteral("processes-to-kill"), names);
}

bool BackendSettings::executeExternalScripts() const
{
    return boolValue(QStringLiteral("execute-external-scripts"), false);
}

void BackendSettings::setExecuteExternalScripts(bool on)
{
    store().setValue(QStringLiteral("execute-external-scripts"), on);
}

int BackendSettings::externalScriptTimeout() const
{
    return intValue(QStringLiteral("external-script-timeout"), 15);
}

void BackendSettings::setExternalScriptTimeout(int seconds)
{
    store().setValue(QStringLiteral("external-script-timeout"), seconds);
}

QString BackendSettings::pathToBeforeConnectScript() const
{
    return scriptPath(QStringLiteral("path-to-before-connect-script"));
}

void BackendSettings::setPathToBeforeConnectScript(const QString &path)
{
    // Stored as given; scriptPath trims the blanks on each read.
    store().setValue(QStringLiteral("path-to-before-connect-script"), path);
}

QString BackendSettings::pathToAfterConnectScript() const
{
    return scriptPath(QStringLiteral("path-to-after-connect-script"));
}

void BackendSettings::setPathToAfterConnectScript(const QString &path)
{
    store().setValue(QStringLiteral("path-to-after-connect-script"), path);
}

QString BackendSettings::pathToAfterDisconnectScript() const
{
    return scriptPath(QStringLiteral("path-to-after-disconnect-script"));
}

void BackendSettings::setPathToAfterDisconnectScript(const QString &path)
{
    store().setValue(QStringLiteral("path-to-after-disconnect-script"), path);
}

// The three checks of this kind pass the trimmed path, so a path of blanks alone counts as no
// script.
bool BackendSettings::isBeforeConnectScriptEnabled() const
{
    return isScriptEnabled(pathToBeforeConnectScript());
}

bool BackendSettings::isAfterConnectScriptEnabled() const
{
    return isScriptEnabled(pathToAfterConnectScript());
}

bool BackendSettings::isAfterDisconnectScriptEnabled() const
{
    return isScriptEnabled(pathToAfterDisconnectScript());
}

// Blanks typed around a path are no part of it: the script that runs is the
// file the check found.
QString BackendSettings::scriptPath(const QString &key) const
{
    return stringValue(key, QString()).trimmed();
}

// The general switch for external scripts overrules the single paths, and it is off by default.
// Setting a path is therefore not enough to have a script run.
bool BackendSettings::isScriptEnabled(const QString &path) const
{
    return !path.isEmpty() && executeExternalScripts();
}

int BackendSettings::tlsMinimumVersion() const
{
    const QString text = stringValue(QStringLiteral("tls-minimum-version"), QStringLiteral("1.3"));
    // An unknown text reads as 1.3, the strictest version in the table, so a damaged value cannot
    // lower the minimum.
    return indexOfText(text, tlsVersionTexts, tls13);
}

void BackendSettings::setTlsMinimumVersion(int version)
{
    // A number other than tls10 and tls13 is stored as "1.2". This also keeps the index within the
    // table, since at() must not be called with one outside it.
    const QString text = version == tls10 || version == tls13 ? tlsVersionTexts.at(version)
                                                              : tlsVersionTexts.at(tls12);
    store().setValue(QStringLiteral("tls-minimum-version"), text);
}

BackendSettings::STunnelVersion BackendSettings::stunnelVersion() const
{
    const QString text = stringValue(QStringLiteral("stunnel-version"), QStringLiteral("5.42"));
    // The cast relies on STunnel542 and STunnel557 being the positions of their texts. An unknown
    // text gives STunnel542.
    return static_cast<STunnelVersion>(indexOfText(text, stunnelVersionTexts, STunnel542));
}

void BackendSettings::setStunnelVersion(STunnelVersion version)
{
    // A value outside the enumeration is stored as "5.42", so at() gets a valid index.
    store().setValue(QStringLiteral("stunnel-version"),
        stunnelVersionTexts.at(version == STunnel557 ? STunnel557 : STunnel542));
}

int BackendSettings::windowsDriver() const
{
    // Windows 7 would default to "tap0901"; on Linux the key only keeps the
    // dialog's choice.
    const QString text = stringValue(QStringLiteral("windows-driver"), QStringLiteral("wintun"));
    // Two different fallbacks meet here: a missing key reads as "wintun" by the default above, but
    // a stored text that is not in the table gives the tap0901 driver.
    return indexOfText(text, windowsDriverTexts, windowsDriverTap0901);
}

void BackendSettings::setWindowsDriver(int driver)
{
    store().setValue(QStringLiteral("windows-driver"),
        windowsDriverTexts.at(
            driver == windowsDriverWintun ? windowsDriverWintun : windowsDriverTap0901));
}

MtuPreference *BackendSettings::mtuPreference()
{
    return MtuPreference::load(store());
}

bool BackendSettings::setMtuPreference(const MtuPreference *preference)
{
    return preference->save(store());
}

bool BackendSettings::isValidWireGuardMTUSize(int size)
{
    // 0 is allowed, and wireGuardMTUSize also returns it when it rejects the stored value. A
    // caller cannot tell the two apart.
    return size >= 0 && size <= maximumWireGuardMTUSize;
}

int BackendSettings::wireGuardMTUSize() const
{
    // Root sets it on the link: only the plain decimal form is taken.
    const QString text = stringValue(QStringLiteral("wireGuardMTUSize"), QStringLiteral("0"));
    bool ok = false;
    const int size = text.toInt(&ok);
    // The number is turned back into text and compared, because toInt accepts more than the plain
    // form. "+1400" and "01400" both parse as 1400 but differ from the text "1400", so they are
    // ignored.
    if (ok && text == QString::number(size) && isValidWireGuardMTUSize(size))
        return size;
    qWarning() << "BackendSettings: ignoring the stored WireGuard MTU size, which is no size from"
               << 0 << "to" << maximumWireGuardMTUSize;
    return 0;
}

// Returns false and leaves the stored size as it was when the new one is out of range; the caller
// has to look at the result.
bool BackendSettings::setWireGuardMTUSize(int size)
{
    if (!isValidWireGuardMTUSize(size)) {
        qWarning() << "BackendSettings: refusing the WireGuard MTU size" << size;
        return false;
    }
    store().setValue(QStringLiteral("wireGuardMTUSize"), size);
    return true;
}

bool BackendSettings::refreshWireGuardPriKeyBeforeConnecting()
{
    // QSettings puts the name of an open group before each key. The scope must exist before the
    // key is used, so that the path starts at the top.
    TopLevelScope topLevel(store());
    return boolValue(
        QStringLiteral("server-sites/refresh-wireguard-pri-key-before-connecting"), true);
}

void BackendSettings::setRefreshWireGuardPriKeyBeforeConnecting(bool on)
{
    TopLevelScope topLevel(store());
    store().setValue(
        QStringLiteral("server-sites/refresh-wireguard-pri-key-before-connecting"), on);
}

ProxySettings BackendSettings::proxySettings() const
{
    return proxySettingsFrom(proxySettingsText());
}

// The stored text before any check. It may be one that proxySettingsFrom does not know.
QString BackendSettings::proxySettingsText() const
{
    return stringValue(QStringLiteral("proxy-settings"), QStringLiteral("DIRECT"));
}

// The position in the table becomes the enumerator: "STEALTH" is at 1 and gives the value 1. A
// text that is not there, such as "stealth" in small letters, is logged and read as DIRECT.
ProxySettings BackendSettings::proxySettingsFrom(const QString &text)
{
    const int index = proxySettingsTexts.indexOf(text);
    if (index < 0) {
        logUnexpectedSwitchValue("Settings", text);
        return ProxySettings::DIRECT;
    }
    return static_cast<ProxySettings>(index);
}

void BackendSettings::setProxySettings(ProxySettings proxy)
{
    int index = static_cast<int>(proxy);
    // A number cast to the enumeration may lie outside the table. It is logged and replaced by
    // DIRECT before at() uses it.
    if (index < 0 || index >= proxySettingsTexts.size()) {
        logUnexpectedSwitchValue("Settings", QString::number(index));
        index = static_cast<int>(ProxySettings::DIRECT);
    }
    store().setValue(QStringLiteral("proxy-settings"), proxySettingsTexts.at(index));
}

BackendSettings::ProxyProtocol BackendSettings::proxyCustomProtocol() const
{
    const QString text
        = stringValue(QStringLiteral("proxy-custom-protocol"), QStringLiteral("HTTP"));
    // Works as proxySettingsFrom does, with HTTP as the answer to an unknown text.
    const int index = proxyProtocolTexts.indexOf(text);
    if (index < 0) {
        logUnexpectedSwitchValue("BackendSettings", text);
        return HTTP;
    }
    return static_cast<ProxyProtocol>(index);
}

void BackendSettings::setProxyCustomProtocol(ProxyProtocol protocol)
{
    int index = protocol;
    // Checked before the table is used, as in setProxySettings; a bad number is stored as "HTTP".
    if (index < 0 || index >= proxyProtocolTexts.size()) {
        logUnexpectedSwitchValue("BackendSettings", QString::number(index));
        index = HTTP;
    }
    store().setValue(QStringLiteral("proxy-custom-protocol"), proxyProtocolTexts.at(index));
}

QString BackendSettings::proxyCustomAddress() const
{
    // Passes the same check as the setter, so an address the setter would refuse is not handed out
    // either.
    return checkedText(
        QStringLiteral("proxy-custom-address"), isValidProxyAddress, "proxy address");
}

bool BackendSettings::setProxyCustomAddress(const QString &address)
{
    return setCheckedText(
        QStringLiteral("proxy-custom-address"), address, isValidProxyAddress, "proxy address");
}

QString BackendSettings::proxyCustomPort() const
{
    // The port stays a text, so that an empty one can stand for no port.
    return checkedText(QStringLiteral("proxy-custom-port"), isValidProxyPort, "proxy port");
}

bool BackendSettings::setProxyCustomPort(const QString &port)
{
    return setCheckedText(
        QStringLiteral("proxy-custom-port"), port, isValidProxyPort, "proxy port");
}

// Gives the stored text if it is empty or valid. A rejected text is logged and read as empty but
// is not removed from the store, so the warning comes again on the next read.
QString BackendSettings::checkedText(
    const QString &key, bool (*isValid)(const QString &), const char *what) const
{
    const QString text = stringValue(key, QString());
    if (text.isEmpty() || isValid(text))
        return text;
    qWarning() << "BackendSettings: ignoring the stored" << what << text;
    return QString();
}

bool BackendSettings::setCheckedText(
    const QString &key, const QString &text, bool (*isValid)(const QString &), const char *what)
{
    // An empty text skips the check, which lets a caller clear the setting. On a refusal the old
    // value stays in the store.
    if (!text.isEmpty() && !isValid(text)) {
        qWarning() << "BackendSettings: refusing the" << what << text;
        return false;
    }
    store().setValue(key, text);
    return true;
}

QString BackendSettings::proxyStealthProxyId() const
{
    return stringValue(QStringLiteral("proxy-stealth-proxy-id"), QString());
}

void BackendSettings::setProxyStealthProxyId(const QString &id)
{
    store().setValue(QStringLiteral("proxy-stealth-proxy-id"), id);
}

QDateTime BackendSettings::configDownloadDate() const
{
    const QDateTime date = store().value(configDownloadDateKey).toDateTime();
    // A missing or unreadable date becomes 1 January 1970, so that the age worked out from it is
    // far beyond the lifetime and the configuration counts as expired.
    return date.isValid() ? date : QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
}

void BackendSettings::setConfigDownloadDate(const QDateTime &date)
{
    store().setValue(configDownloadDateKey, date);
}

void BackendSettings::removeConfigDownloadDate()
{
    store().remove(configDownloadDateKey);
}

bool BackendSettings::isConfigDownloadDateExpired() const
{
    return isConfigDownloadDateExpired(QDateTime::currentDateTimeUtc());
}

bool BackendSettings::isConfigDownloadDateExpired(const QDateTime &now) const
{
    // The limit itself is still inside the lifetime: an age of 43200 seconds gives false, 43201
    // gives true. The time is a parameter, so the result does not depend on the clock.
    return now.toSecsSinceEpoch() - configDownloadDate().toSecsSinceEpoch() > configLifetimeSeconds;
}

QDate BackendSettings::nextDueDate() const
{
    // An invalid QDate stands for no stored date; callers should test isValid().
    return store().value(nextDueDateKey).toDate();
}

void BackendSettings::setNextDueDate(const QDate &date)
{
    store().setValue(nextDueDateKey, date);
}

void BackendSettings::removeNextDueDate()
{
    store().remove(nextDueDateKey);
}

void BackendSettings::setUseTestEnvironment(bool on)
{
    TopLevelScope topLevel(store());
    store().beginGroup(QStringLiteral("config"));
    // Only a real change resets the version. Setting the same value again must leave it alone, or
    // each call would throw away the record of the installed bundle. The keys here lie in the
    // group "config", so the flag is "config/useTestEnvironment".
    if (boolValue(QStringLiteral("useTestEnvironment"), false) != on) {
        store().setValue(QStringLiteral("useTestEnvironment"), on);
        store().setValue(QStringLiteral("version"), 0);
        // The other environment numbers its bundles on its own.
        store().remove(QStringLiteral("highestVersion"));
    }
    // Closes the group opened above while topLevel still exists; a return added in between would
    // have to close it too.
    store().endGroup();
}

void BackendSettings::saveConnectionParameters(const ConnectionSettingsWriter &parameters)
{
    TopLevelScope topLevel(store());
    // The object writes its own keys, so this class need not know the tunnel types. The scope
    // lasts until the call is over, so the writer starts at the top level.
    parameters.writeSettings(store());
}

std::optional<QDir> BackendSettings::cacheDir() const
{
    // Qt gives an empty path when it knows no cache location. The application's data directory
    // then serves, with "/cache" added to keep the cached files apart from the rest.
    QString path = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (path.isEmpty()) {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        if (data.isEmpty()) {
            qDebug() << "Warning: Can not determine path to a writeable cache location";
            return std::nullopt;
        }
        path = data + QStringLiteral("/cache");
    }
    return madeDirectory(path);
}

// Uses the data location that cacheDir falls back to, but without a subdirectory. No value means
// that the location is unknown or could not be created, and both cases are logged.
std::optional<QDir> BackendSettings::userConfigDir() const
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (path.isEmpty()) {
        qDebug()
            << "Warning: Can not determine path to a writeable user additional config location";
        return std::nullopt;
    }
    return madeDirectory(path);
}
