#pragma once

#include "serverlist/KelvoranServerSite.h"

#include <QList>

class BackendSettings;
class WireGuardConfig;

// The user's dedicated-IP sites and personal WireGuard servers as the settings
// keep them, seen as sites. The settings store the plain entries
// (BackendSettings::dedicatedIpEntries, wireGuardCustomConfigs); these make
// the sites of them, since the settings library lies below the site record.
// None of them throws.

// One site per stored element, in stored order. An element whose stored port
// is out of range is left out with a warning. Empty without a configuration
// directory.
QList<KelvoranServerSite> dedicatedIps(BackendSettings &settings);
// Replaces the stored list by the dedicated-IP sites of the list, in order;
// other sites are not stored. Stored elements that make no site are kept.
void setDedicatedIps(BackendSettings &settings, const QList<KelvoranServerSite> &sites);
// Stores the site's WireGuard key data, enciphered, into the first stored
// element that makes a site of the same id.
void setDedicatedIpWireGuardPrivateKey(BackendSettings &settings, const KelvoranServerSite &site);

// Whether a stored personal WireGuard server makes a site of the site's id.
bool hasWireGuardCustomConfig(BackendSettings &settings, const KelvoranServerSite &site);
// The first stored server that makes a site of the site's id; the record of
// no server (WireGuardConfig()) when none does.
WireGuardConfig wireGuardCustomConfigFor(BackendSettings &settings, const KelvoranServerSite &site);
