#pragma once

#include "web/ClientConstants.h"

#include <QString>

// The host of each web service: the setting "web-host-<service>" (e.g. "web-host-account-api") when
// it holds a host name or IP literal with an optional port, else the build's default. A lab points
// the client at its fakes through the settings.
class ServiceHosts {
public:
    static QString settingsKey(WebService service);
    // An unusable stored value is ignored with a warning naming the key.
    static QString host(WebService service);
    // "name", "name:port", "192.0.2.1", "192.0.2.1:443", "[2001:db8::1]:443".
    static bool isValidHost(const QString &host);
};
