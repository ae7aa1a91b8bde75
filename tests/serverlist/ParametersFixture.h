#pragma once

#include "ConfigDirectory.h"
#include "SiteMembers.h"
#include "serverlist/ServerSiteBuilders.h"
#include "settings/Settings.h"

#include <QFile>
#include <QJsonObject>
#include <QSettings>
#include <memory>

// What the tests of the connection parameters share: the site of the
// site-record fixture, a catalogue of it, and views of the settings file.

inline const QString dallas = QStringLiteral("USA-Dallas");

// The user's settings file, at the top level, as the parameters see it.
inline QSettings userStore()
{
    return QSettings(Settings().fileName(), QSettings::IniFormat);
}

// A site with the options of the site-record fixture, read from its
// configuration directory as the catalogue reads it.
inline KelvoranServerSite fixtureSite(const QString &dedicatedIp = QString())
{
    const QDir configDir(ConfigDirectory::fixturePath(QStringLiteral("site-record-config")));
    const QList<OpenVpnConfigCipher> options {
        { "AES-256-GCM", { "AES-256-GCM", "AES-128-GCM" }, "UDP", 1194, "SHA512", "", "", true, "",
            "", 0, false },
        { "AES-128-GCM", { "AES-128-GCM" }, "TCP", 443, "SHA256", "", "", false, "", "", 0, false },
        { "AES-256-CBC", { "AES-256-CBC" }, "TCP", 8080, "SHA256", "", "", false, "obfuscate",
            "mask", 0, false },
        { "AES-128-GCM", { "AES-128-GCM" }, "UDP", 53, "", "", "", false, "", "", 1443, false },
    };
    if (!dedicatedIp.isEmpty()) {
        return makeUserDedicatedIpSite(QStringLiteral("__A"), QStringLiteral("office"), dedicatedIp,
            configDir, QString(), 0, false, 0, false, 0, true, QByteArray());
    }
    SiteMembers members;
    members.configDir = configDir;
    members.cipherOptions = options;
    return members.site();
}

// The keys of a group with their values, arrays included, in key order.
inline QStringList groupContents(QSettings &store, const QString &group)
{
    QStringList contents;
    store.beginGroup(group);
    for (const QString &key : store.allKeys())
        contents.append(key + '=' + store.value(key).toString());
    store.endGroup();
    return contents;
}

// The lines of one section of the settings file as written on disk, sorted.
inline QStringList iniSection(const QString &section)
{
    QFile file(Settings().fileName());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines;
    bool inSection = false;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith('['))
            inSection = line == '[' + section.toUtf8() + ']';
        else if (inSection && !line.trimmed().isEmpty())
            lines.append(QString::fromUtf8(line));
    }
    lines.sort();
    return lines;
}

inline QJsonObject withoutCheck(QJsonObject json)
{
    json.remove(QStringLiteral("manage-route-program-check"));
    return json;
}

// A catalogue of the one fixture site, which the settings point at while it lives.
inline std::unique_ptr<ConfigDirectory> parametersCatalogue()
{
    auto directory = std::make_unique<ConfigDirectory>();
    for (const char *name : { "config5.json", "openconnect.json", "wireguard.json", "wstunnel.json",
             "usa-dallas-udp.ovpn", "usa-dallas-tcp.ovpn" })
        directory->addFixture(QStringLiteral("site-record-config/") + name, name);
    directory->write("configs2.csv",
        "Country;City;UDP;TCP;STEALTH;BITTORRENT;LATITUDE;LONGITUDE;SHADOWSOCKS\n"
        "USA;Dallas;usa-dallas-udp.ovpn;usa-dallas-tcp.ovpn;no;no;32.78;-96.8;no\n");
    return directory;
}
