#pragma once

#include "messaging/Announcement.h"
#include "messaging/Banner.h"
#include "messaging/VpnFrontendMessage.h"

// A banner and an announcement for the GUI's pop-up.
class AdvertisementMessage : public VpnFrontendMessage {
public:
    // A new id.
    AdvertisementMessage(const QSharedPointer<ConnectionParameters> &parameters,
        const Banner &banner, const Announcement &announcement);
    AdvertisementMessage(quint64 id, const QSharedPointer<ConnectionParameters> &parameters,
        const Banner &banner, const Announcement &announcement);

    Banner banner() const { return m_banner; }
    Announcement announcement() const { return m_announcement; }

    QJsonObject toJson() const;
    // Throws JsonMessageException "Json malformed" for a missing key, a bad id
    // or a banner or announcement that does not read.
    static AdvertisementMessage fromJson(
        FrontendMessageFactory &factory, const QJsonObject &object);

private:
    Banner m_banner;
    Announcement m_announcement;
};
