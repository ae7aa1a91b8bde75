#pragma once

#include "model/OpenVpnConfigCipher.h"
#include "serverlist/ProviderStreamKey.h"
#include "serverlist/ShadowSocksConfig.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// config5.json read for one list of sites. A site with an entry of its own
// gets that entry's options; all others share one parsed default list (an
// implicitly shared value, not a copy per site), parsed when the first of them
// asks, so a rejected default entry is logged once per list.
class SharedSiteOptions {
public:
    explicit SharedSiteOptions(
        const QJsonObject &config5, const ProviderStreamKey &key = ProviderStreamKey::ofBuild());

    // What siteCipherOptions and siteShadowSocksConfigs answer.
    QList<OpenVpnConfigCipher> cipherOptions(const QString &countryCode, const QString &city);
    QList<ShadowSocksConfig> shadowSocksConfigs(const QString &countryCode, const QString &city);

private:
    QJsonObject m_config5;
    QJsonObject m_serverSites;
    ProviderStreamKey m_key;
    std::optional<QList<OpenVpnConfigCipher>> m_defaultCipherOptions;
    std::optional<QList<ShadowSocksConfig>> m_defaultShadowSocksConfigs;
};
