/*
 * Looks up the OpenVPN cipher options and ShadowSocks servers of a country and city in the parsed
 * config5.json. Both kinds take the same path: the site's entry is found, its own list is parsed
 * if the entry holds the list's key, and otherwise the list of the "default" block is parsed. Each
 * element goes through a parser that reports bad values with std::invalid_argument, which costs
 * that element only. Nothing is kept between calls, so a caller can read the file once and pass
 * the object to many lookups.
 */
#include "serverlist/OpenVpnOptionsFile.h"

#include "serverlist/ServerListJson.h"
#include "settings/Settings.h"

#include <QDebug>
#include <QJsonArray>
#include <QStringList>
#include <stdexcept>

namespace {

const QLatin1String cipherListKey("supportedCiphers");
// The provider's files spell it this way.
const QLatin1String shadowSocksListKey("supportedShadowShocksConfigs");

// A missing country or city turns into an empty object on the way down. The entry then lacks both
// list keys, which is what selects the defaults.
QJsonObject siteEntry(const QJsonObject &config5, const QString &countryCode, const QString &city)
{
    return siteOptionsEntry(
        config5.value(QLatin1String("serverSites")).toObject(), countryCode, city);
}

QJsonArray defaultList(const QJsonObject &config5, QLatin1String name)
{
    return config5.value(QLatin1String("default")).toObject().value(name).toArray();
}

// Keeps the order of the array. With three elements of which the second is rejected, the result
// holds the first and third and reportRejected runs once. Only std::invalid_argument is caught;
// any other exception ends the whole list.
template<typename Entry, typename Parse, typename Report>
QList<Entry> parsedEntries(const QJsonArray &array, Parse parse, Report reportRejected)
{
    QList<Entry> entries;
    for (const QJsonValue &element : array) {
        try {
            entries.append(parse(element));
        } catch (const std::invalid_argument &) {
            reportRejected();
        }
    }
    return entries;
}

QStringList acceptedCiphers(const QJsonValue &value)
{
    QStringList ciphers = jsonStringList(value);
    // The match is a case-sensitive substring, so a name that merely contains "none" goes too. A
    // "ciphers" value given as a single string is one element here and is kept or dropped whole.
    ciphers.erase(std::remove_if(ciphers.begin(), ciphers.end(),
                      [](const QString &cipher) { return cipher.contains(QLatin1String("none")); }),
        ciphers.end());
    return ciphers;
}

QString decipheredPassword(const QString &enciphered, const ProviderStreamKey &key)
{
    // Returns before the key is used, so an entry without "pass" is accepted with an empty
    // password whatever the key.
    if (enciphered.isEmpty())
        return QString();
    QByteArray plain = key.decipher(QByteArray::fromBase64(enciphered.toUtf8()));
    // The password ends at the first NUL byte: deciphered bytes "ab\0\0" give "ab", while bytes
    // without a NUL are used in full.
    const int end = plain.indexOf('\0');
    if (end >= 0)
        plain.truncate(end);
    return QString::fromUtf8(plain);
}

} // namespace

QJsonObject readConfig5Json(Settings &settings)
{
    return readJsonListFile(
        settings.configDir().absoluteFilePath(QStringLiteral("config5.json")), QtDebugMsg);
}

OpenVpnConfigCipher parseCipherOption(const QJsonValue &value)
{
    // An element that is not an object becomes an empty one, so the constructor gets empty texts
    // and port 0 and decides whether to reject them.
    const QJsonObject option = value.toObject();
    const auto text
        = [&option](const char *key) { return option.value(QLatin1String(key)).toString(); };
    // Needed twice below: as the mask itself and, by being non-empty, as the constructor's last
    // argument.
    const QString scrambleMask = text("scrambleMask");
    return OpenVpnConfigCipher(text("cipher"),
        acceptedCiphers(option.value(QLatin1String("ciphers"))), text("protocol"),
        jsonInteger(option.value(QLatin1String("port")), 0), text("auth"), text("tlscrypt"),
        text("tlskey"), option.value(QLatin1String("default")).toBool(false),
        text("scrambleMethod"), scrambleMask,
        jsonInteger(option.value(QLatin1String("stunnel-port")), 0), !scrambleMask.isEmpty());
}

ShadowSocksConfig parseShadowSocksConfig(const QJsonValue &value, const ProviderStreamKey &key)
{
    const QJsonObject entry = value.toObject();
    QString password;
    try {
        password = decipheredPassword(entry.value(QLatin1String("pass")).toString(), key);
    } catch (const std::invalid_argument &error) {
        // The reason names sizes only, never the key or the password.
        qWarning() << "Can't decipher the ShadowSocks password:" << error.what();
        // Rethrown so that parsedEntries leaves the entry out rather than listing a server with a
        // missing password.
        throw;
    }
    // Each absent field has its own fallback. The numbers must be integral JSON numbers: a
    // "serverPort" written as the text "8388" gives 21, just like a missing one.
    return ShadowSocksConfig(
        entry.value(QLatin1String("method")).toString(QStringLiteral("aes-256-cfb")),
        jsonInteger(entry.value(QLatin1String("serverPort")), 21),
        jsonInteger(entry.value(QLatin1String("timeout")), 60), password);
}

QList<OpenVpnConfigCipher> defaultCipherOptions(const QJsonObject &config5)
{
    return parsedEntries<OpenVpnConfigCipher>(
        defaultList(config5, cipherListKey), parseCipherOption, [] {
            qDebug() << "Invalid argument while parsing "
                        "JSON defaults";
        });
}

QList<OpenVpnConfigCipher> siteCipherOptions(
    const QJsonObject &config5, const QString &countryCode, const QString &city)
{
    std::optional<QList<OpenVpnConfigCipher>> own
        = ownCipherOptions(siteEntry(config5, countryCode, city), countryCode, city);
    // Tests the optional, not the list: a site whose own options were all rejected keeps its empty
    // list and does not fall back to the defaults.
    return own ? *own : defaultCipherOptions(config5);
}

QJsonObject siteOptionsEntry(
    const QJsonObject &serverSites, const QString &countryCode, const QString &city)
{
    return serverSites.value(countryCode).toObject().value(city).toObject();
}

std::optional<QList<OpenVpnConfigCipher>> ownCipherOptions(
    const QJsonObject &site, const QString &countryCode, const QString &city)
{
    // The key's presence decides, not its type. A null or text value under the key has no array
    // and yields an empty list, so the defaults still stay out.
    if (!site.contains(cipherListKey))
        return std::nullopt;
    return parsedEntries<OpenVpnConfigCipher>(
        site.value(cipherListKey).toArray(), parseCipherOption, [&] {
            qDebug() << "Invalid argument while parsing JSON for country/city: " << countryCode
                     << city;
        });
}

QList<ShadowSocksConfig> defaultShadowSocksConfigs(
    const QJsonObject &config5, const ProviderStreamKey &key)
{
    return parsedEntries<ShadowSocksConfig>(
        defaultList(config5, shadowSocksListKey),
        [&key](const QJsonValue &value) { return parseShadowSocksConfig(value, key); },
        [] { qDebug() << "Invalid argument while parsing JSON defaults for ShadowSocks config"; });
}

QList<ShadowSocksConfig> siteShadowSocksConfigs(const QJsonObject &config5,
    const QString &countryCode, const QString &city, const ProviderStreamKey &key)
{
    std::optional<QList<ShadowSocksConfig>> own
        = ownShadowSocksConfigs(siteEntry(config5, countryCode, city), countryCode, city, key);
    // The same key deciphers the site's own passwords and the default ones.
    return own ? *own : defaultShadowSocksConfigs(config5, key);
}

std::optional<QList<ShadowSocksConfig>> ownShadowSocksConfigs(const QJsonObject &site,
    const QString &countryCode, const QString &city, const ProviderStreamKey &key)
{
    // The same presence rule as in ownCipherOptions, but for the ShadowSocks key, so a site can
    // have its own ciphers and still use the default ShadowSocks servers.
    if (!site.contains(shadowSocksListKey))
        return std::nullopt;
    return parsedEntries<ShadowSocksConfig>(
        site.value(shadowSocksListKey).toArray(),
        [&key](const QJsonValue &value) { return parseShadowSocksConfig(value, key); },
        [&] {
            qDebug() << "Invalid argument while getting ShadowSocks config from JSON for "
                        "country/city: "
                     << countryCode << city;
        });
}
