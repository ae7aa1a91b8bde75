#pragma once

#include <QString>

// One side's part in the single-instance line protocol.
class AbstractProtocolMessageHandler {
public:
    virtual ~AbstractProtocolMessageHandler() = default;

    virtual void beginProtocol() = 0;
    virtual void endProtocol() = 0;
    virtual void handleMessage(const QString &line) = 0;
};
