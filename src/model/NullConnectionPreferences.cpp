/*
 * Implements the connection choice that holds nothing: setters and savers do nothing, getters
 * return empty values, and only an empty JSON object converts to it.
 */
#include "model/NullConnectionPreferences.h"

#include "model/JsonMessageException.h"
#include "model/ServerSiteDetails.h"

void NullConnectionPreferences::loadSiteSettings(SiteSettingsInterface &) { }

QJsonObject NullConnectionPreferences::toJson() const
{
    return QJsonObject();
}

ServerSiteDetails NullConnectionPreferences::serverSiteDetails() const
{
    return ServerSiteDetails();
}

// Saving leaves an earlier stored choice in place; it does not erase it.
void NullConnectionPreferences::save(ConnectionPreferencesStoreInterface &) const { }

void NullConnectionPreferences::writeSettings(QSettings &) const { }

void NullConnectionPreferences::setServerSiteDetails(const ServerSiteDetails &) { }

QSharedPointer<ConnectionPreferences> NullConnectionPreferences::fromJson(const QJsonObject &object)
{
    // Being strict here keeps a filled object from silently turning into no choice.
    if (!object.isEmpty())
        throw JsonMessageException(QStringLiteral("Json malformed"));
    return makeNullConnectionPreferences();
}

QSharedPointer<ConnectionPreferences> makeNullConnectionPreferences()
{
    return QSharedPointer<NullConnectionPreferences>::create();
}
