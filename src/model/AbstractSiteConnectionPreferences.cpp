/*
 * Passes site loading and replacement straight to the one site member, so none of these calls
 * touches the options a subclass holds.
 */
#include "model/AbstractSiteConnectionPreferences.h"

void AbstractSiteConnectionPreferences::loadSiteSettings(SiteSettingsInterface &settings)
{
    m_site.loadSiteSettings(settings);
}

ServerSiteDetails AbstractSiteConnectionPreferences::serverSiteDetails() const
{
    return m_site;
}

void AbstractSiteConnectionPreferences::setServerSiteDetails(const ServerSiteDetails &site)
{
    m_site = site;
}
