/*
 * Answers a site's cipher options and ShadowSocks servers from its own entry, else from defaults
 * parsed on first need and kept in the object. Both methods write such a cache, so threads sharing
 * one object need a lock.
 */
#include "serverlist/SharedSiteOptions.h"

#include "serverlist/OpenVpnOptionsFile.h"

SharedSiteOptions::SharedSiteOptions(const QJsonObject &config5, const ProviderStreamKey &key)
    : m_config5(config5),
      m_serverSites(config5.value(QLatin1String("serverSites")).toObject()),
      m_key(key)
{
}

QList<OpenVpnConfigCipher> SharedSiteOptions::cipherOptions(
    const QString &countryCode, const QString &city)
{
    // An own list counts even when it is empty; only a missing value leads on to the defaults.
    if (std::optional<QList<OpenVpnConfigCipher>> own
        = ownCipherOptions(siteOptionsEntry(m_serverSites, countryCode, city), countryCode, city))
        return *own;
    if (!m_defaultCipherOptions)
        m_defaultCipherOptions = defaultCipherOptions(m_config5);
    return *m_defaultCipherOptions;
}

QList<ShadowSocksConfig> SharedSiteOptions::shadowSocksConfigs(
    const QString &countryCode, const QString &city)
{
    if (std::optional<QList<ShadowSocksConfig>> own = ownShadowSocksConfigs(
            siteOptionsEntry(m_serverSites, countryCode, city), countryCode, city, m_key))
        return *own;
    if (!m_defaultShadowSocksConfigs)
        m_defaultShadowSocksConfigs = defaultShadowSocksConfigs(m_config5, m_key);
    return *m_defaultShadowSocksConfigs;
}
