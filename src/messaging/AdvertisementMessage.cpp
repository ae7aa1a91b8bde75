/*
 * Carries a banner and an announcement as nested JSON objects beside the fields of the base
 * message. Each part converts itself; this class joins the results and checks that the keys are
 * there.
 */
#include "messaging/AdvertisementMessage.h"

#include "messaging/MessageJson.h"

namespace {

const QString bannerKey = QStringLiteral("banner");
const QString announcementKey = QStringLiteral("announcement");

} // namespace

AdvertisementMessage::AdvertisementMessage(const QSharedPointer<ConnectionParameters> &parameters,
    const Banner &banner, const Announcement &announcement)
    : VpnFrontendMessage(parameters), m_banner(banner), m_announcement(announcement)
{
}

AdvertisementMessage::AdvertisementMessage(quint64 id,
    const QSharedPointer<ConnectionParameters> &parameters, const Banner &banner,
    const Announcement &announcement)
    : VpnFrontendMessage(id, parameters), m_banner(banner), m_announcement(announcement)
{
}

QJsonObject AdvertisementMessage::toJson() const
{
    QJsonObject object;
    writeJson(object);
    object.insert(bannerKey, m_banner.toJson());
    object.insert(announcementKey, m_announcement.toJson());
    return object;
}

AdvertisementMessage AdvertisementMessage::fromJson(
    FrontendMessageFactory &factory, const QJsonObject &object)
{
    // Checked before reading, as value() on an absent key gives no error.
    MessageJson::requireKeys(object, baseKeys + QStringList { bannerKey, announcementKey });
    // toObject() turns a value of another type into an empty object, which Announcement::fromJson
    // then rejects for its missing keys.
    const Announcement announcement
        = Announcement::fromJson(object.value(announcementKey).toObject());
    const Banner banner = Banner::fromJson(object.value(bannerKey).toObject());
    const VpnFrontendMessage base = readJson(factory, object);
    // Uses the constructor with an id, so the message keeps the one it was sent with.
    return AdvertisementMessage(base.id(), base.parameters(), banner, announcement);
}
