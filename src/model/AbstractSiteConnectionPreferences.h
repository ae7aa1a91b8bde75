#pragma once

#include "model/ConnectionPreferences.h"
#include "model/ServerSiteDetails.h"

// A real choice: the site it names, with the options of its tunnel type.
class AbstractSiteConnectionPreferences : public ConnectionPreferences {
public:
    void loadSiteSettings(SiteSettingsInterface &settings) override;
    ServerSiteDetails serverSiteDetails() const override;
    void setServerSiteDetails(const ServerSiteDetails &site) override;

protected:
    AbstractSiteConnectionPreferences() = default;
    explicit AbstractSiteConnectionPreferences(const ServerSiteDetails &site) : m_site(site) { }

    const ServerSiteDetails &site() const { return m_site; }

private:
    ServerSiteDetails m_site;
};
