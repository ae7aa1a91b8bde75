#pragma once

#include "settings/LegacyConnectSettingsConverter.h"

// The settings migration's view of the server catalogue of the user's
// settings, loaded afresh on every question.
class LegacyConnectSettingsConverterImpl : public LegacyConnectSettingsConverter {
public:
    void convertLegacyConnectSettings(
        QSettings &store, const TunnelType *tunnelType, const QString &serverSiteId) const override;
    ServerSiteDetails serverSiteDetails(const QString &serverSiteId) const override;
};
