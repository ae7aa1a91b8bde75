#pragma once

#include "model/StealthServerLocation.h"
#include "serverlist/ProviderStreamKey.h"
#include "serverlist/StealthProxy.h"

#include <QList>

// configs-stealth-proxies.csv in the configuration directory: the provider's
// stealth proxies, stored enciphered and deciphered in memory on every call.
// Neither reader throws; problems are logged and give fewer or no entries.

// The valid entries in file order.
QList<StealthProxy> readStealthProxies(const ProviderStreamKey &key = ProviderStreamKey::ofBuild());

// Country code and city of every data line, valid or not.
QList<StealthServerLocation> readStealthServerLocations(
    const ProviderStreamKey &key = ProviderStreamKey::ofBuild());
