#pragma once

// A log destination that main keeps for the life of the run. Releasing it puts
// back the Qt message handler that was active before.
class AbstractMessageHandler {
public:
    virtual ~AbstractMessageHandler() = default;
};
