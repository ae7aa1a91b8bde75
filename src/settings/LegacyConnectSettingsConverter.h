#pragma once

#include "model/ServerSiteDetails.h"

#include <QString>

class QSettings;
class TunnelType;

// What the settings migration needs of the server catalogue, which is built
// above the settings store: the site a stored id names, and the conversion of
// the legacy connect keys for it.
class LegacyConnectSettingsConverter {
public:
    // Turns the legacy "connect/" keys of the tunnel type into the group
    // "connection-pref" for the catalogue's site with the id (a site of no
    // record when the catalogue lacks it). The store sits in "preferences"
    // and is left there again.
    virtual void convertLegacyConnectSettings(
        QSettings &store, const TunnelType *tunnelType, const QString &serverSiteId) const = 0;
    // The frontend's record of the catalogue's site with the id; the record of
    // no site when the catalogue lacks it.
    virtual ServerSiteDetails serverSiteDetails(const QString &serverSiteId) const = 0;

protected:
    ~LegacyConnectSettingsConverter() = default;
};
