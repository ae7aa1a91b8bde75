/*
 * Carries an IPsec choice between memory, JSON and settings. Both written forms identify the site
 * by its id alone, and reading turns that id back into a site record through
 * chosenServerSiteDetails. Loading passes readSettings as a callback to the preferences store.
 */
#include "model/IpSecConnectionPreferences.h"

#include "model/ConnectionPreferenceKeys.h"
#include "model/ConnectionPreferencesStoreInterface.h"
#include "model/ServerSiteDetailsLists.h"
#include "model/TunnelType.h"

#include <QSettings>

namespace {

QSharedPointer<ConnectionPreferences> readSettings(QSettings &store)
{
    namespace Key = ConnectionSettingsKey;
    store.beginGroup(Key::group);
    const QString serverSiteId
        = store.value(Key::serverSiteId, Key::defaultServerSiteId).toString();
    // Closed before the site lookup, so an exception there cannot leave the store inside the
    // group.
    store.endGroup();
    return QSharedPointer<IpSecConnectionPreferences>::create(
        chosenServerSiteDetails(serverSiteId));
}

} // namespace

IpSecConnectionPreferences::IpSecConnectionPreferences(const ServerSiteDetails &site)
    : AbstractSiteConnectionPreferences(site)
{
}

const TunnelType *IpSecConnectionPreferences::tunnelType() const
{
    return TunnelType::ipSec();
}

QJsonObject IpSecConnectionPreferences::toJson() const
{
    namespace Key = ConnectionJsonKey;
    return QJsonObject {
        { Key::tunnelType, tunnelType()->name() },
        { Key::serverSite, site().serverSiteId() },
    };
}

void IpSecConnectionPreferences::writeSettings(QSettings &store) const
{
    namespace Key = ConnectionSettingsKey;
    // The site id key in this group is shared with the OpenConnect and OpenVPN forms, so saving
    // replaces the site they stored.
    store.beginGroup(Key::group);
    store.setValue(Key::serverSiteId, site().serverSiteId());
    store.endGroup();
}

QSharedPointer<ConnectionPreferences> IpSecConnectionPreferences::fromJson(
    const QJsonObject &object)
{
    namespace Key = ConnectionJsonKey;
    // Checked first because a missing key would otherwise read as an empty site id. Only presence
    // is tested: a value that is not text still reads as empty.
    requireJsonKeys(object, { Key::serverSite });
    return QSharedPointer<IpSecConnectionPreferences>::create(
        chosenServerSiteDetails(object.value(Key::serverSite).toString()));
}

QSharedPointer<ConnectionPreferences> loadIpSecPreferences(
    ConnectionPreferencesStoreInterface &settings)
{
    return settings.loadConnectionPreferences(&readSettings);
}
