#pragma once

#include "model/OpenVpnConfigCipher.h"
#include "serverlist/ProviderStreamKey.h"
#include "serverlist/ShadowSocksConfig.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

class Settings;

// config5.json: the OpenVPN options and ShadowSocks servers of every site. A
// "default" block serves sites without an entry of their own; a site's entry
// replaces the defaults. Read anew on every request; the list operations never
// throw, a rejected entry is logged and left out.

// config5.json in the configured directory; empty when it cannot be read or parsed.
QJsonObject readConfig5Json(Settings &settings);

QList<OpenVpnConfigCipher> defaultCipherOptions(const QJsonObject &config5);
// A site entry holding "supportedCiphers", even an empty array, replaces the defaults.
QList<OpenVpnConfigCipher> siteCipherOptions(
    const QJsonObject &config5, const QString &countryCode, const QString &city);
// The site's entry of "serverSites" (a QJsonObject holding them all), empty when there is none.
QJsonObject siteOptionsEntry(
    const QJsonObject &serverSites, const QString &countryCode, const QString &city);
// The options of a site's entry; nothing when it has none and the defaults
// apply. The country code and city name the site in the log.
std::optional<QList<OpenVpnConfigCipher>> ownCipherOptions(
    const QJsonObject &siteEntry, const QString &countryCode, const QString &city);

QList<ShadowSocksConfig> defaultShadowSocksConfigs(
    const QJsonObject &config5, const ProviderStreamKey &key = ProviderStreamKey::ofBuild());
QList<ShadowSocksConfig> siteShadowSocksConfigs(const QJsonObject &config5,
    const QString &countryCode, const QString &city,
    const ProviderStreamKey &key = ProviderStreamKey::ofBuild());
std::optional<QList<ShadowSocksConfig>> ownShadowSocksConfigs(const QJsonObject &siteEntry,
    const QString &countryCode, const QString &city,
    const ProviderStreamKey &key = ProviderStreamKey::ofBuild());

// Throws std::invalid_argument when the option's values are rejected.
OpenVpnConfigCipher parseCipherOption(const QJsonValue &value);
// Throws std::invalid_argument when the password cannot be deciphered with the key.
ShadowSocksConfig parseShadowSocksConfig(
    const QJsonValue &value, const ProviderStreamKey &key = ProviderStreamKey::ofBuild());
