/*
 * Converts a banner to and from a flat JSON object, with the 64-bit id and timeout as text to keep
 * them exact.
 */
#include "messaging/Banner.h"

#include "messaging/MessageJson.h"

namespace {

const QString idKey = QStringLiteral("id");
const QString textKey = QStringLiteral("text");
const QString timeoutKey = QStringLiteral("timeout");

} // namespace

QJsonObject Banner::toJson() const
{
    return QJsonObject { { idKey, MessageJson::signedToJson(m_id) }, { textKey, m_text },
        { timeoutKey, MessageJson::signedToJson(m_timeout) } };
}

Banner Banner::fromJson(const QJsonObject &object)
{
    MessageJson::requireKeys(object, { idKey, textKey, timeoutKey });
    // A text that is not a JSON string reads as empty, while the numbers are parsed strictly.
    return Banner(MessageJson::signedFromJson(object.value(idKey)),
        object.value(textKey).toString(), MessageJson::signedFromJson(object.value(timeoutKey)));
}
