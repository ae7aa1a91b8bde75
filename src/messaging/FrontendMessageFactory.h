#pragma once

#include "messaging/ByteCount.h"

#include <QJsonObject>
#include <QSharedPointer>

class ConnectionParameters;

// Rebuilds the polymorphic values of frontend-bound messages. Stateless; the
// run mode keeps one next to its BackendMessageFactory.
class FrontendMessageFactory {
public:
    virtual ~FrontendMessageFactory() = default;

    virtual ByteCount byteCountFromJson(const QJsonObject &object);
    virtual QJsonObject byteCountToJson(const ByteCount &byteCount);
    // Read exactly as the backend side reads them (BackendMessageFactory).
    virtual QSharedPointer<ConnectionParameters> connectionParametersFromJson(
        const QJsonObject &object);
};
