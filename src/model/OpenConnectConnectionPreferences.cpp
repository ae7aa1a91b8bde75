/*
 * Carries an OpenConnect choice, a site and a transport, between memory, JSON and settings. The
 * settings side is delegated to OpenConnectSettingsForm, while the JSON side is built here. Both
 * store the site's id and the transport's key, and reading resolves them through
 * chosenServerSiteDetails and ConnectVia::fromName.
 */
#include "model/OpenConnectConnectionPreferences.h"

#include "model/ConnectionPreferenceKeys.h"
#include "model/ConnectionPreferencesStoreInterface.h"
#include "model/OpenConnectSettingsForm.h"
#include "model/ServerSiteDetailsLists.h"
#include "model/TunnelType.h"

#include <QSettings>

namespace {

QSharedPointer<ConnectionPreferences> readSettings(QSettings &store)
{
    // The form opens and closes its own group, so the store must not already be inside one.
    const OpenConnectSettingsForm form = OpenConnectSettingsForm::read(store);
    return QSharedPointer<OpenConnectConnectionPreferences>::create(
        chosenServerSiteDetails(form.serverSiteId), form.connectVia);
}

} // namespace

// The transport pointer is kept unchecked and not owned. It must not be null, since protocol,
// toJson and writeSettings dereference it.
OpenConnectConnectionPreferences::OpenConnectConnectionPreferences(
    const ServerSiteDetails &site, const ConnectVia *connectVia)
    : AbstractSiteConnectionPreferences(site), m_connectVia(connectVia)
{
}

int OpenConnectConnectionPreferences::protocol() const
{
    return m_connectVia->protocol();
}

const ConnectVia *OpenConnectConnectionPreferences::openConnectConnectVia() const
{
    return m_connectVia;
}

const TunnelType *OpenConnectConnectionPreferences::tunnelType() const
{
    return TunnelType::openConnect();
}

QJsonObject OpenConnectConnectionPreferences::toJson() const
{
    namespace Key = ConnectionJsonKey;
    return QJsonObject {
        { Key::tunnelType, tunnelType()->name() },
        { Key::serverSite, site().serverSiteId() },
        { Key::connectVia, m_connectVia->key() },
    };
}

void OpenConnectConnectionPreferences::writeSettings(QSettings &store) const
{
    OpenConnectSettingsForm { site().serverSiteId(), m_connectVia }.write(store);
}

QSharedPointer<ConnectionPreferences> OpenConnectConnectionPreferences::fromJson(
    const QJsonObject &object)
{
    namespace Key = ConnectionJsonKey;
    // The tunnel type that toJson writes is not demanded here, so the caller has to pick this
    // reader for the right type.
    requireJsonKeys(object, { Key::serverSite, Key::connectVia });
    return QSharedPointer<OpenConnectConnectionPreferences>::create(
        chosenServerSiteDetails(object.value(Key::serverSite).toString()),
        ConnectVia::fromName(object.value(Key::connectVia).toString()));
}

QSharedPointer<ConnectionPreferences> loadOpenConnectPreferences(
    ConnectionPreferencesStoreInterface &settings)
{
    // The callback receives the settings to read; this function never opens them itself.
    return settings.loadConnectionPreferences(&readSettings);
}
