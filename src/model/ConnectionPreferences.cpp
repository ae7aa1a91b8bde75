/*
 * Turns a stored or received connection choice into the object for its tunnel type, and supplies
 * the neutral answers that tunnel types without an option inherit. Both fromSettings() and
 * fromJson() look the type name up in one table, whose row supplies the matching loader or JSON
 * reader. save() goes the other way and stores the type along with the options, because
 * fromSettings() needs the type to know how to read the rest.
 */
#include "model/ConnectionPreferences.h"

#include "model/ConnectVia.h"
#include "model/ConnectionPreferenceKeys.h"
#include "model/ConnectionPreferencesStoreInterface.h"
#include "model/IpSecConnectionPreferences.h"
#include "model/JsonMessageException.h"
#include "model/NullConnectionPreferences.h"
#include "model/OpenConnectConnectionPreferences.h"
#include "model/OpenVpnConnectionPreferences.h"
#include "model/ServerSiteDetails.h"
#include "model/TunnelType.h"
#include "model/WireGuardConnectionPreferences.h"

#include <QJsonObject>
#include <QSettings>

namespace {

using Loader = QSharedPointer<ConnectionPreferences> (*)(ConnectionPreferencesStoreInterface &);
using JsonReader = QSharedPointer<ConnectionPreferences> (*)(const QJsonObject &);

// One row ties a tunnel type to its two readers, so a type added to the table becomes readable
// from settings and from JSON alike.
struct TunnelTypeReaders {
    const TunnelType *tunnelType;
    Loader load;
    JsonReader fromJson;
};

// In the order the stored or sent name is compared.
const TunnelTypeReaders readers[] = {
    { TunnelType::openVpn(), &loadOpenVpnPreferences, &OpenVpnConnectionPreferences::fromJson },
    { TunnelType::openConnect(), &loadOpenConnectPreferences,
        &OpenConnectConnectionPreferences::fromJson },
    { TunnelType::wireGuard(), &loadWireGuardPreferences,
        &WireGuardConnectionPreferences::fromJson },
    { TunnelType::ipSec(), &loadIpSecPreferences, &IpSecConnectionPreferences::fromJson },
};

// Returns a pointer into the static table, which callers do not own, or null for a name that no
// row has.
const TunnelTypeReaders *readersFor(const QString &tunnelTypeName)
{
    for (const TunnelTypeReaders &entry : readers) {
        if (entry.tunnelType->name() == tunnelTypeName)
            return &entry;
    }
    return nullptr;
}

} // namespace

int ConnectionPreferences::protocol() const
{
    return 0;
}

SecureTunnelMode ConnectionPreferences::secureTunnelMode() const
{
    return SecureTunnelNone;
}

bool ConnectionPreferences::hasCipherOption() const
{
    return false;
}

QString ConnectionPreferences::cipher() const
{
    return QString();
}

bool ConnectionPreferences::hasAuthOption() const
{
    return false;
}

QString ConnectionPreferences::auth() const
{
    return QString();
}

int ConnectionPreferences::shadowSocksPort() const
{
    return 0;
}

int ConnectionPreferences::wsTunnelPort() const
{
    return 0;
}

// Gives UDP rather than null, so callers can use the result without a check.
const ConnectVia *ConnectionPreferences::openConnectConnectVia() const
{
    return ConnectVia::udp();
}

// save() stores this answer and fromSettings() picks the loader by it, so a subclass for another
// tunnel type must override it.
const TunnelType *ConnectionPreferences::tunnelType() const
{
    return TunnelType::wireGuard();
}

void ConnectionPreferences::save(ConnectionPreferencesStoreInterface &settings) const
{
    settings.setTunnelType(tunnelType());
    settings.saveConnectionPreferences(*this);
}

const ConnectVia *ConnectionPreferences::openVpnConnectVia() const
{
    return ConnectVia::udp();
}

int ConnectionPreferences::port() const
{
    return 0;
}

QList<int> ConnectionPreferences::availablePorts() const
{
    return {};
}

int ConnectionPreferences::wireGuardPort() const
{
    return 0;
}

QSharedPointer<ConnectionPreferences> ConnectionPreferences::fromSettings(
    ConnectionPreferencesStoreInterface &settings)
{
    // The stored type is always one of the four: an unknown name reads as
    // OpenVPN and an absent one as WireGuard.
    if (const TunnelTypeReaders *entry = readersFor(settings.tunnelType()->name()))
        return entry->load(settings);
    // Reached only if a stored type had no row in the table; the null object keeps the result
    // non-null.
    return makeNullConnectionPreferences();
}

QSharedPointer<ConnectionPreferences> ConnectionPreferences::forServerSite(
    ConnectionPreferencesStoreInterface &settings, const ServerSiteDetails &site)
{
    QSharedPointer<ConnectionPreferences> preferences = fromSettings(settings);
    preferences->setServerSiteDetails(site);
    return preferences;
}

QSharedPointer<ConnectionPreferences> ConnectionPreferences::fromJson(const QJsonObject &object)
{
    // Comes before the key check, which would refuse an empty object for lacking "tunneltype".
    if (object.isEmpty())
        return NullConnectionPreferences::fromJson(object);
    requireJsonKeys(object, { ConnectionJsonKey::tunnelType });
    const TunnelTypeReaders *entry
        = readersFor(object.value(ConnectionJsonKey::tunnelType).toString());
    // Unlike fromSettings(), which falls back to the null object, an unknown type is refused here.
    if (!entry)
        throw JsonMessageException(QStringLiteral("Json malformed"));
    return entry->fromJson(object);
}

void ConnectionPreferences::requireJsonKeys(const QJsonObject &object, const QList<QString> &keys)
{
    // Checks presence only: a key whose value is null or of the wrong type passes, so the reader
    // has to deal with it.
    for (const QString &key : keys) {
        if (!object.contains(key))
            throw JsonMessageException(QStringLiteral("Json malformed"));
    }
}

bool hasStoredConnectionPreferences(QSettings &store)
{
    store.beginGroup(ConnectionSettingsKey::group);
    // An absent key reads as an invalid QVariant, while a stored empty text still counts as a
    // choice.
    const bool stored = store.value(ConnectionSettingsKey::serverSiteId).isValid();
    store.endGroup();
    return stored;
}
