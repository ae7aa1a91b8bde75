/*
 * Turns JSON objects back into the model's values. Connection parameters are dispatched here
 * through a table from tunnel type name to reader, while preferences and DNS entries are left to
 * their own classes.
 */
#include "messaging/BackendMessageFactory.h"

#include "messaging/MessageJson.h"
#include "model/ConnectionPreferenceKeys.h"
#include "model/ConnectionPreferences.h"
#include "model/TunnelType.h"
#include "serverlist/NullConnectionParameters.h"
#include "serverlist/OpenConnectConnectionParameters.h"
#include "serverlist/OpenVpnConnectionParameters.h"
#include "serverlist/WireGuardConnectionParameters.h"

namespace {

using ParametersReader = QSharedPointer<ConnectionParameters> (*)(const QJsonObject &);

// One row for each kind that can be rebuilt; a new kind of parameters needs a row here, or its
// messages are refused as malformed.
struct ParametersKind {
    // The rows are filled during static initialisation, so the TunnelType getters must work that
    // early.
    const TunnelType *tunnelType;
    ParametersReader fromJson;
};

// In the order the kind is compared. IPsec parameters are never rebuilt from a
// message: they travel as the empty object, which is no connection.
const ParametersKind parametersKinds[] = {
    { TunnelType::openVpn(), &OpenVpnConnectionParameters::fromJson },
    { TunnelType::openConnect(), &OpenConnectConnectionParameters::fromJson },
    { TunnelType::wireGuard(), &WireGuardConnectionParameters::fromJson },
};

} // namespace

QSharedPointer<ConnectionParameters> BackendMessageFactory::connectionParametersFromJson(
    const QJsonObject &object)
{
    if (object.isEmpty())
        return makeNullConnectionParameters();
    // Comes after the test for the empty object, which has no kind and would fail here.
    MessageJson::requireKeys(object, { ConnectionJsonKey::tunnelType });
    const QString kind = object.value(ConnectionJsonKey::tunnelType).toString();
    for (const ParametersKind &entry : parametersKinds) {
        // The match is exact and case-sensitive. The chosen reader gets the whole object,
        // including the kind.
        if (entry.tunnelType->name() == kind)
            return entry.fromJson(object);
    }
    MessageJson::throwMalformed();
}

QSharedPointer<ConnectionPreferences> BackendMessageFactory::connectionPreferencesFromJson(
    const QJsonObject &object)
{
    return ConnectionPreferences::fromJson(object);
}

DnsListEntry BackendMessageFactory::dnsListEntryFromJson(const QJsonObject &object)
{
    return DnsListEntry::fromJson(object);
}

QJsonObject BackendMessageFactory::dnsListEntryToJson(const DnsListEntry &entry)
{
    return entry.toJson();
}
