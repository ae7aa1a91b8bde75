/*
 * Converts a pop-up to and from a flat JSON object. Reading goes through the same constructor as
 * other construction with values, so the image prefix is dropped there too.
 */
#include "messaging/Announcement.h"

#include "base/latin1Literal.h"
#include "messaging/MessageJson.h"

namespace {

const QString idKey = QStringLiteral("id");
const QString titleKey = QStringLiteral("title");
const QString imageKey = QStringLiteral("image-base64");
const QString textKey = QStringLiteral("text");
const QString timeoutKey = QStringLiteral("timeout");

// Constant-initialised: global Announcements may be built before this file's statics.
constexpr QLatin1String dataUrlPrefix = "data:image/png;base64,"_latin1;

} // namespace

// Only the exact prefix at the start is cut: "data:image/png;base64,AAAA" is stored as "AAAA", and
// a bare "AAAA" stays as it is.
Announcement::Announcement(qint64 id, const QString &title, const QString &imageBase64,
    const QString &text, qint64 timeout)
    : m_id(id),
      m_title(title),
      m_imageBase64(imageBase64.startsWith(dataUrlPrefix) ? imageBase64.mid(dataUrlPrefix.size())
                                                          : imageBase64),
      m_text(text),
      m_timeout(timeout)
{
}

QJsonObject Announcement::toJson() const
{
    // A JSON number read as a double is exact only up to 2^53, so the 64-bit values travel as
    // text.
    return QJsonObject { { idKey, MessageJson::signedToJson(m_id) }, { titleKey, m_title },
        { imageKey, m_imageBase64 }, { textKey, m_text },
        { timeoutKey, MessageJson::signedToJson(m_timeout) } };
}

Announcement Announcement::fromJson(const QJsonObject &object)
{
    MessageJson::requireKeys(object, { idKey, titleKey, imageKey, textKey, timeoutKey });
    // A title, image or text that is not a JSON string reads as empty.
    return Announcement(MessageJson::signedFromJson(object.value(idKey)),
        object.value(titleKey).toString(), object.value(imageKey).toString(),
        object.value(textKey).toString(), MessageJson::signedFromJson(object.value(timeoutKey)));
}
