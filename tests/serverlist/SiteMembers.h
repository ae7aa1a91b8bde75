/*
 * Builds site records for tests and turns records back into text. A test starts from a
 * SiteMembers, changes the fields it cares about and calls site(), which hands the values to the
 * KelvoranServerSite constructor. describeMembers() flattens a record into labelled lines, so that
 * two records can be compared as string lists. addSiteRecordFiles() fills a ConfigDirectory with
 * fixture files. The helpers share no state.
 */
#pragma once

#include "ConfigDirectory.h"
#include "serverlist/KelvoranServerSite.h"

#include <QDir>
#include <QStringList>

// Every member of a KelvoranServerSite by name, so a test can say which values
// a record must hold and change one at a time. The defaults are those of a
// catalogue site of the site-record fixture directory.
struct SiteMembers {
    QString countryCode = QStringLiteral("USA");
    QString city = QStringLiteral("Dallas");
    bool serverManaged = true;
    QString udpConfigFile = QStringLiteral("usa-dallas-udp.ovpn");
    QString tcpConfigFile = QStringLiteral("usa-dallas-tcp.ovpn");
    bool stealth = false;
    bool bitTorrent = false;
    // A default-constructed QDir names the working directory, so a test that compares configDir
    // has to set it to the directory the other record uses.
    QDir configDir;
    QList<OpenVpnConfigCipher> cipherOptions;
    QList<ShadowSocksConfig> shadowSocksConfigs;
    QString dedicatedIp;
    GeoLocation geoLocation { QString(), 32.78, -96.8 };
    ProxySettings proxySetting = ProxySettings::DIRECT;
    bool listedForOpenVpn = true;
    bool listedForOpenConnect = false;
    bool listedForWireGuard = false;
    QString dedicatedOpenVpnProtocol;
    int dedicatedOpenVpnPort = 0;
    bool dedicatedWireGuardSupported = false;
    int wireGuardPort = 9443;
    bool dedicatedOpenConnectSupported = true;
    // The default port of the fixture's openconnect.json.
    int openConnectPort = 4443;
    QList<int> dedicatedOpenConnectProtocols;
    bool dedicatedOpenVpnSupported = true;
    QByteArray wireGuardKeyData;
    bool dedicatedWsTunnelSupported = true;

    // The constructor takes its arguments by position and neighbours often share a type: swapping
    // two of the three listed flags would still compile. The call keeps the order in which the
    // members are declared, so the two can be checked side by side. The pinned address, its
    // enabled flag and the favorite mark are not among the arguments, although describeMembers()
    // prints them.
    KelvoranServerSite site() const
    {
        return KelvoranServerSite(countryCode, city, serverManaged, udpConfigFile, tcpConfigFile,
            stealth, bitTorrent, configDir, cipherOptions, shadowSocksConfigs, dedicatedIp,
            geoLocation, proxySetting, listedForOpenVpn, listedForOpenConnect, listedForWireGuard,
            dedicatedOpenVpnProtocol, dedicatedOpenVpnPort, dedicatedWireGuardSupported,
            wireGuardPort, dedicatedOpenConnectSupported, openConnectPort,
            dedicatedOpenConnectProtocols, dedicatedOpenVpnSupported, wireGuardKeyData,
            dedicatedWsTunnelSupported);
    }
};

// One line per member, so that a comparison names the member that differs.
inline QStringList describeMembers(const KelvoranServerSite &site)
{
    const auto flag = [](bool value) { return QString::fromLatin1(value ? "true" : "false"); };
    // An empty list gives empty text, so its line is just the label and a blank.
    const auto numbers = [](const QList<int> &list) {
        QStringList texts;
        for (int number : list)
            texts.append(QString::number(number));
        return texts.join(QLatin1Char(','));
    };
    QStringList options;
    for (const OpenVpnConfigCipher &option : site.cipherOptions())
        options.append(option.protocol() + QLatin1Char(' ') + option.displayText()
            + QLatin1Char(' ') + option.ciphers().join(QLatin1Char('/')));
    // A configuration becomes method:port. Its timeout and password are left out, so two records
    // that differ just in those describe alike.
    QStringList shadowSocks;
    for (const ShadowSocksConfig &config : site.shadowSocksConfigs(0))
        shadowSocks.append(
            config.method() + QLatin1Char(':') + QString::number(config.serverPort()));
    // No line is dropped for an empty value, so two descriptions have the same length and order,
    // and the first unequal pair carries the label of the member that differs.
    return {
        "configDir " + site.configDir().path(),
        "countryCode " + site.countryCode(),
        "city " + site.city(),
        "serverManaged " + flag(site.isServerManaged()),
        "udpConfigFile " + site.udpConfigFile(),
        "tcpConfigFile " + site.tcpConfigFile(),
        "bitTorrent " + flag(site.isBitTorrent()),
        "stealth " + flag(site.isStealth()),
        "cipherOptions " + options.join(QLatin1String("; ")),
        "shadowSocksConfigs " + shadowSocks.join(QLatin1String("; ")),
        "pinnedIp " + site.pinnedIp().toString(),
        "pinnedIpEnabled " + flag(site.isPinnedIpEnabled()),
        "dedicatedIp " + site.dedicatedIp(),
        "geoLocation " + site.geoLocation().toString(),
        "proxySetting " + QString::number(static_cast<int>(site.proxySetting())),
        "listedForOpenVpn " + flag(site.isListedForOpenVpn()),
        "listedForOpenConnect " + flag(site.isListedForOpenConnect()),
        "listedForWireGuard " + flag(site.isListedForWireGuard()),
        "dedicatedOpenVpnProtocol " + site.dedicatedOpenVpnProtocol(),
        "dedicatedOpenVpnSupported " + flag(site.isDedicatedOpenVpnSupported()),
        "dedicatedOpenVpnPort " + QString::number(site.dedicatedOpenVpnPort()),
        "dedicatedWireGuardSupported " + flag(site.isDedicatedWireGuardSupported()),
        "wireGuardPort " + QString::number(site.wireGuardPort()),
        "wireGuardKeyData " + QString::fromLatin1(site.wireGuardKeyData()),
        "dedicatedOpenConnectSupported " + flag(site.isDedicatedOpenConnectSupported()),
        "openConnectPort " + QString::number(site.openConnectPort()),
        "dedicatedOpenConnectProtocols " + numbers(site.dedicatedOpenConnectProtocols()),
        "dedicatedWsTunnelSupported " + flag(site.isDedicatedWsTunnelSupported()),
        "favorite " + flag(site.isFavorite()),
    };
}

// Copies the site-record fixture directory (provider lists, OpenVPN files) in.
inline void addSiteRecordFiles(ConfigDirectory &directory)
{
    const QDir fixtures(ConfigDirectory::fixturePath(QStringLiteral("site-record-config")));
    // entryList() gives bare names, so the subdirectory is put back for the source while the copy
    // gets the bare name. A missing fixture directory yields an empty list and copies nothing,
    // without an error here.
    for (const QString &name : fixtures.entryList(QDir::Files))
        directory.addFixture(QStringLiteral("site-record-config/") + name, name);
}
