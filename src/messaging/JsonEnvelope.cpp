#include "messaging/JsonEnvelope.h"

#include "model/JsonMessageException.h"

namespace {

const QString typeKey = QStringLiteral("type");
const QString dataKey = QStringLiteral("data");

} // namespace

QJsonDocument JsonEnvelope::toJsonDocument() const
{
    return QJsonDocument(QJsonObject { { typeKey, m_type }, { dataKey, m_data } });
}

JsonEnvelope JsonEnvelope::fromDocument(const QJsonDocument &document)
{
    const QJsonObject object = document.object();
    if (!document.isObject() || !object.contains(typeKey) || !object.contains(dataKey))
        throw JsonMessageException(QStringLiteral("Json is malformed."));
    return JsonEnvelope(object.value(typeKey).toString(), object.value(dataKey).toObject());
}
