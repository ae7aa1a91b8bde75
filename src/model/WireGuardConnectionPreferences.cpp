/*
 * Carries a WireGuard choice, a site and a port, between the live object, the JSON message and the
 * settings. Both outer forms hold the site's id alone, so reading either one looks the record up
 * again with chosenServerSiteDetails. The settings side goes through WireGuardSettingsForm, which
 * owns the key names and defaults.
 */
#include "model/WireGuardConnectionPreferences.h"

#include "model/ConnectionPreferenceKeys.h"
#include "model/ConnectionPreferencesStoreInterface.h"
#include "model/ServerSiteDetailsLists.h"
#include "model/TunnelType.h"
#include "model/WireGuardSettingsForm.h"

#include <QSettings>

namespace {

// Passed as a function to the settings interface; the store must stand at its top level, since the
// form opens its group itself.
QSharedPointer<ConnectionPreferences> readSettings(QSettings &store)
{
    const WireGuardSettingsForm form = WireGuardSettingsForm::read(store);
    return QSharedPointer<WireGuardConnectionPreferences>::create(
        chosenServerSiteDetails(form.serverSiteId), form.port);
}

} // namespace

WireGuardConnectionPreferences::WireGuardConnectionPreferences(
    const ServerSiteDetails &site, int wireGuardPort)
    : AbstractSiteConnectionPreferences(site), m_wireGuardPort(wireGuardPort)
{
}

const TunnelType *WireGuardConnectionPreferences::tunnelType() const
{
    return TunnelType::wireGuard();
}

QJsonObject WireGuardConnectionPreferences::toJson() const
{
    namespace Key = ConnectionJsonKey;
    return QJsonObject {
        { Key::tunnelType, tunnelType()->name() },
        { Key::serverSite, site().serverSiteId() },
        { Key::port, m_wireGuardPort },
    };
}

void WireGuardConnectionPreferences::writeSettings(QSettings &store) const
{
    WireGuardSettingsForm { site().serverSiteId(), m_wireGuardPort }.write(store);
}

int WireGuardConnectionPreferences::wireGuardPort() const
{
    return m_wireGuardPort;
}

QSharedPointer<ConnectionPreferences> WireGuardConnectionPreferences::fromJson(
    const QJsonObject &object)
{
    namespace Key = ConnectionJsonKey;
    // Must come before the reads: a missing port would otherwise turn silently into 0 through
    // toInt(0).
    requireJsonKeys(object, { Key::serverSite, Key::port });
    return QSharedPointer<WireGuardConnectionPreferences>::create(
        chosenServerSiteDetails(object.value(Key::serverSite).toString()),
        object.value(Key::port).toInt(0));
}

QSharedPointer<ConnectionPreferences> loadWireGuardPreferences(
    ConnectionPreferencesStoreInterface &settings)
{
    return settings.loadConnectionPreferences(&readSettings);
}
