/*
 * Upgrades a settings file in place by running a table of small steps. A loop reads the stored
 * version, runs the step at that place in the table and stores the raised number, so each step can
 * rely on the layout its predecessors left. Steps drop retired keys, move values through the
 * class's own setters, or hand the store to the kill-switch and catalogue objects passed in. Steps
 * that rebuild the connection choice put the user's site back afterwards, and the last two share
 * one reader for the old and new forms of the tunnel mode.
 */
#include "settings/BackendSettings.h"

#include "model/ConnectVia.h"
#include "model/ConnectionPreferenceKeys.h"
#include "model/IpSecConnectionPreferences.h"
#include "model/OpenConnectConnectionPreferences.h"
#include "model/OpenVpnConnectionPreferences.h"
#include "model/TunnelType.h"
#include "model/UnexpectedSwitchValueException.h"
#include "model/WireGuardConnectionPreferences.h"
#include "settings/DnsRecoveryPreference.h"
#include "settings/KillSwitchInterfaceKeys.h"
#include "settings/LegacyConnectSettingsConverter.h"
#include "settings/SettingsFileFormat.h"

#include <QDebug>
#include <iterator>

namespace {

const QString settingVersionKey = QStringLiteral("settingVersion");
// Raising this needs a new step at the end of the table in migrate, or the assertion there stops
// the build.
const int currentSettingVersion = 14;

// The two on/off keys that chose the tunnel around OpenVPN before it was one mode.
const QString stunnelKey = QStringLiteral("stunnel");
const QString shadowSocksKey = QStringLiteral("shadowsocks");

// Expects the connection group to be open, as the keys are relative to it. Only the exact text
// "on" counts as switched on.
SecureTunnelMode legacySecureTunnelMode(const QSettings &connectionGroup)
{
    // A choice converted from the keys of version 9 holds the mode itself and
    // neither on/off key; reading it as "none" would drop the user's tunnel.
    if (!connectionGroup.contains(stunnelKey) && !connectionGroup.contains(shadowSocksKey)
        && connectionGroup.contains(ConnectionSettingsKey::secureTunnelMode)) {
        // An unknown mode text falls back to no tunnel here, so the exception does not leave the
        // migration step.
        try {
            return secureTunnelModeFromString(
                connectionGroup.value(ConnectionSettingsKey::secureTunnelMode).toString());
        } catch (const UnexpectedSwitchValueException &) {
            return SecureTunnelNone;
        }
    }
    // Asked first, so this mode wins when both keys are "on".
    if (connectionGroup.value(stunnelKey).toString() == QLatin1String("on"))
        return SecureTunnelSTunnel;
    if (connectionGroup.value(shadowSocksKey).toString() == QLatin1String("on"))
        return SecureTunnelShadowSocks;
    return SecureTunnelNone;
}

} // namespace

void BackendSettings::migrate(
    KillSwitchInterfaceKeys &interfaceKeys, const LegacyConnectSettingsConverter &catalogue)
{
    // Ordered by starting version: the entry at index 0 takes version 1 to 2. The lambdas hold
    // references to the parameters, which is fine because the table lives only as long as this
    // call.
    const std::function<void()> steps[] = {
        [this] { migrateFrom1To2(); },
        [this] { migrateFrom2To3(); },
        [this] { migrateFrom3To4(); },
        [this] { migrateFrom4To5(); },
        [this] { migrateFrom5To6(); },
        [this] { migrateFrom6To7(); },
        [this] { migrateFrom7To8(); },
        [this, &interfaceKeys] { migrateFrom8To9(interfaceKeys); },
        [this, &catalogue] { migrateFrom9To10(catalogue); },
        [this] { migrateFrom10To11(); },
        [this] { migrateFrom11To12(); },
        [this, &catalogue] { migrateFrom12To13(catalogue); },
        [this] { migrateFrom13To14(); },
    };
    // Version 13 is the highest that runs a step and uses index 12, the last of 13 entries; a
    // shorter table would be read past its end.
    static_assert(std::size(steps) == currentSettingVersion - 1);

    // The version is read again on each round. A file at 12 runs index 11, stores 13, runs index
    // 12, stores 14, and the next round returns.
    for (;;) {
        int version = 0;
        {
            // A file without the key counts as version 1 and goes through every step.
            TopLevelScope topLevel(store());
            // Not a number reads as 0: a file we cannot place runs nothing.
            version = store().value(settingVersionKey, 1).toInt();
        }
        if (version < 1 || version >= currentSettingVersion)
            return;
        // The number is raised only after the step returns; a step that throws is run again by the
        // next migration.
        steps[version - 1]();
        const int newVersion = version + 1;
        qDebug().nospace() << "Settings updated to version " << newVersion;
        TopLevelScope topLevel(store());
        store().setValue(settingVersionKey, newVersion);
        // On the disk before the next step, so a crash repeats only that one.
        SettingsFileFormat::sync(store());
    }
}

void BackendSettings::removeIfPresent(const QStringList &keys)
{
    for (const QString &key : keys) {
        if (store().contains(key))
            store().remove(key);
    }
}

// Called after a conversion that may have written another id. An absent key stays absent, because
// the default site is not stored.
void BackendSettings::keepServerSiteId(const QString &serverSiteId)
{
    TopLevelScope topLevel(store());
    store().beginGroup(ConnectionSettingsKey::group);
    if (store().contains(ConnectionSettingsKey::serverSiteId)
        && store().value(ConnectionSettingsKey::serverSiteId).toString() != serverSiteId)
        store().setValue(ConnectionSettingsKey::serverSiteId, serverSiteId);
    store().endGroup();
}

void BackendSettings::migrateFrom1To2()
{
    qDebug() << "Migration Settings: from version 1 to version 2";
    removeIfPresent({ QStringLiteral("resolve-remote-hostnames-with-fallback-ips"),
        QStringLiteral("prevent-dns-leak") });
}

void BackendSettings::migrateFrom2To3()
{
    removeIfPresent({ QStringLiteral("openvpn243-enabled"), QStringLiteral("openvpn23-enabled"),
        QStringLiteral("pixel-ratio") });
}

void BackendSettings::migrateFrom3To4()
{
    const QString legacySiteKey = QStringLiteral("connect/serverSite");
    const QString serverSite = stringValue(legacySiteKey, QString());
    // Without an old value nothing is written, so a site already stored under the current key is
    // not replaced by an empty one.
    if (serverSite.isEmpty())
        return;
    store().remove(legacySiteKey);
    setServerSiteId(serverSite);
    // The file keeps no value equal to the default.
    if (serverSiteId() == ConnectionSettingsKey::defaultServerSiteId)
        removeServerSiteId();
}

void BackendSettings::migrateFrom4To5()
{
    removeIfPresent({ QStringLiteral("network-server-ip-lookup") });
    const QString seamlessReconnectKey = QStringLiteral("seamless-reconnect");
    if (!store().contains(seamlessReconnectKey))
        return;
    // Only a true value carries over. A stored false writes nothing and leaves route management as
    // it already reads.
    if (boolValue(seamlessReconnectKey, true))
        setManageRoutesInHouse(true);
    store().remove(seamlessReconnectKey);
}

void BackendSettings::migrateFrom5To6()
{
    removeIfPresent({ QStringLiteral("openconnect-enabled") });
    const QString clearKeyKey = QStringLiteral("wireGuard-priKey");
    if (!store().contains(clearKeyKey))
        return;
    // Moves the key from clear text into the enciphered form the setter stores; the clear entry is
    // then removed.
    setWireGuardPrivateKey(stringValue(clearKeyKey, QString()));
    store().remove(clearKeyKey);
}

void BackendSettings::migrateFrom6To7()
{
    TopLevelScope topLevel(store());
    store().beginGroup(QStringLiteral("dns"));
    // Works on keys relative to the open group, hence the "dns" group around it.
    DnsPreferenceAction::migrateAfterConnectNoneToPushed(store());
    store().endGroup();
}

void BackendSettings::migrateFrom7To8()
{
    TopLevelScope topLevel(store());
    // Asked before the conversion below, which works on the same choice, so that the marker
    // reflects what the user had.
    if (DnsRecoveryPreference::isAskOnStart(store()))
        store().setValue(QStringLiteral("dns/migrationFromAskOnStartWasDone"), true);
    DnsRecoveryPreference::migrateAskOnStart(store());
}

void BackendSettings::migrateFrom8To9(KillSwitchInterfaceKeys &interfaceKeys)
{
    // Read before the key is removed further down; the marker is left only where the kill switch
    // was on.
    if (boolValue(QStringLiteral("internet-kill-switch"), false))
        store().setValue(QStringLiteral("migrationFromIKSWasDone"), true);
    interfaceKeys.removeKillSwitchSettings(store());
    removeIfPresent(
        { QStringLiteral("internet-kill-switch"), QStringLiteral("enable-interfaces-on-connect"),
            QStringLiteral("internet-kill-switch-disabled-interfaces"),
            QStringLiteral("remove-internet-kill-switch-on-close") });
}

void BackendSettings::migrateFrom9To10(const LegacyConnectSettingsConverter &catalogue)
{
    const TunnelType *type = tunnelType();
    // Taken before the conversion writes to the store, so that keepServerSiteId can restore it
    // afterwards.
    const QString siteId = serverSiteId();
    catalogue.convertLegacyConnectSettings(store(), type, siteId);
    keepServerSiteId(siteId);
}

void BackendSettings::migrateFrom10To11()
{
    const QString usernameKey = QStringLiteral("login/username");
    const QString passwordKey = QStringLiteral("login/password");
    const QString rememberKey = QStringLiteral("login/rememberCredentials");
    bool remembered = false;
    QString username;
    QString password;
    {
        TopLevelScope topLevel(store());
        remembered = boolValue(rememberKey, false);
        username = stringValue(usernameKey, QString());
        password = stringValue(passwordKey, QString());
    }
    // Only credentials the user chose to have remembered move to the enciphered store. The clear
    // keys below are removed in either case.
    if (remembered)
        setLoginCredentials(username, password);
    TopLevelScope topLevel(store());
    store().remove(usernameKey);
    store().remove(passwordKey);
    store().remove(rememberKey);
}

// Changes nothing, but must keep its place in the table: without it every later step would move
// down one index and run for the wrong version.
void BackendSettings::migrateFrom11To12() { }

void BackendSettings::migrateFrom12To13(const LegacyConnectSettingsConverter &catalogue)
{
    namespace Key = ConnectionSettingsKey;
    const TunnelType *type = tunnelType();
    const QString siteId = serverSiteId();
    const ServerSiteDetails site = catalogue.serverSiteDetails(siteId);

    // Filled while the connection group is open and saved after it is closed, so the old values
    // are all read before the new form is written.
    QSharedPointer<ConnectionPreferences> preferences;
    {
        TopLevelScope topLevel(store());
        store().beginGroup(Key::group);
        if (*type == *TunnelType::openVpn()) {
            QList<int> availablePorts;
            const int size = readableArraySize(Key::availablePorts);
            store().beginReadArray(Key::availablePorts);
            for (int index = 0; index < size; ++index) {
                store().setArrayIndex(index);
                availablePorts.append(store().value(Key::availablePort).toInt());
            }
            // Must come before the reads below: until the array is ended, keys such as the port
            // would be looked up inside its last element.
            store().endArray();
            preferences.reset(new OpenVpnConnectionPreferences(site,
                ConnectVia::fromName(store().value(Key::connectVia).toString()),
                store().value(Key::cipher).toString(), store().value(Key::auth).toString(),
                store().value(Key::port).toInt(), availablePorts, legacySecureTunnelMode(store()),
                store().value(Key::shadowSocksPort, 0).toInt(), 0));
        } else if (*type == *TunnelType::openConnect()) {
            preferences.reset(new OpenConnectConnectionPreferences(
                site, ConnectVia::fromName(store().value(Key::connectVia).toString())));
        } else if (*type == *TunnelType::wireGuard()) {
            preferences.reset(
                new WireGuardConnectionPreferences(site, store().value(Key::port).toInt()));
        } else {
            // The stored type always reads as one of the four.
            preferences.reset(new IpSecConnectionPreferences(site));
        }
        store().endGroup();
    }
    saveConnectionPreferences(*preferences);
    keepServerSiteId(siteId);
}

void BackendSettings::migrateFrom13To14()
{
    // Only OpenVPN has a tunnel mode to convert; for the other types the step writes nothing.
    if (!(*tunnelType() == *TunnelType::openVpn()))
        return;
    TopLevelScope topLevel(store());
    store().beginGroup(ConnectionSettingsKey::group);
    // The on/off keys are read here, before they are removed. With only "shadowsocks" set to "on",
    // the ShadowSocks mode is stored. If the step is repeated once both keys are gone, the reader
    // takes the mode stored here, so the choice survives.
    store().setValue(ConnectionSettingsKey::secureTunnelMode,
        secureTunnelModeToString(legacySecureTunnelMode(store())));
    store().remove(stunnelKey);
    store().remove(shadowSocksKey);
    store().endGroup();
}
