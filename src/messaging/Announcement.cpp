#include "messaging/Announcement.h"

#include "messaging/MessageJson.h"

namespace {

const QString idKey = QStringLiteral("id");
const QString titleKey = QStringLiteral("title");
const QString imageKey = QStringLiteral("image-base64");
const QString textKey = QStringLiteral("text");
const QString timeoutKey = QStringLiteral("timeout");

const QString dataUrlPrefix = QStringLiteral("data:image/png;base64,");

} // namespace

QJsonObject Announcement::toJson() const
{
    return QJsonObject { { idKey, MessageJson::signedToJson(m_id) }, { titleKey, m_title },
        { imageKey, m_imageBase64 }, { textKey, m_text },
        { timeoutKey, MessageJson::signedToJson(m_timeout) } };
}

Announcement Announcement::fromJson(const QJsonObject &object)
{
    MessageJson::requireKeys(object, { idKey, titleKey, imageKey, textKey, timeoutKey });
    QString image = object.value(imageKey).toString();
    if (image.startsWith(dataUrlPrefix))
        image.remove(0, dataUrlPrefix.size());
    return Announcement(MessageJson::signedFromJson(object.value(idKey)),
        object.value(titleKey).toString(), image, object.value(textKey).toString(),
        MessageJson::signedFromJson(object.value(timeoutKey)));
}
