#include "model/NullConnectionPreferences.h"

#include "model/ServerSiteDetails.h"
#include "settings/JsonMessageException.h"

void NullConnectionPreferences::loadSiteSettings(Settings &) { }

QJsonObject NullConnectionPreferences::toJson() const
{
    return QJsonObject();
}

ServerSiteDetails NullConnectionPreferences::serverSiteDetails() const
{
    return ServerSiteDetails();
}

void NullConnectionPreferences::save(Settings &) const { }

void NullConnectionPreferences::writeSettings(QSettings &) const { }

void NullConnectionPreferences::setServerSiteDetails(const ServerSiteDetails &) { }

QSharedPointer<ConnectionPreferences> NullConnectionPreferences::fromJson(const QJsonObject &object)
{
    if (!object.isEmpty())
        throw JsonMessageException(QStringLiteral("Json malformed"));
    return makeNullConnectionPreferences();
}

QSharedPointer<ConnectionPreferences> makeNullConnectionPreferences()
{
    return QSharedPointer<NullConnectionPreferences>::create();
}
