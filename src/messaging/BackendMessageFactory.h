#pragma once

#include "settings/DnsListEntry.h"

#include <QJsonObject>
#include <QSharedPointer>

class ConnectionParameters;
class ConnectionPreferences;

// Rebuilds the polymorphic values that messages carry. Stateless; the run mode
// keeps one for the life of its transport, and tests may replace it.
class BackendMessageFactory {
public:
    virtual ~BackendMessageFactory() = default;

    // The empty object gives the null parameters; otherwise "tunneltype" picks
    // the reader. Throws JsonMessageException "Json malformed" for a missing or
    // unknown kind, and passes on what the reader throws.
    virtual QSharedPointer<ConnectionParameters> connectionParametersFromJson(
        const QJsonObject &object);
    // The same for the user's choice; here "IpSec" is a kind like the others.
    virtual QSharedPointer<ConnectionPreferences> connectionPreferencesFromJson(
        const QJsonObject &object);
    virtual DnsListEntry dnsListEntryFromJson(const QJsonObject &object);
    virtual QJsonObject dnsListEntryToJson(const DnsListEntry &entry);
};
