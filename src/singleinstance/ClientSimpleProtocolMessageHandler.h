#pragma once

#include "singleinstance/AbstractProtocolMessageHandler.h"
#include "singleinstance/NegotiationTimeouts.h"

class VpnBackendAbstractClient;

// The instance's own client: names itself to its server and learns whether
// it is the first instance.
class ClientSimpleProtocolMessageHandler : public AbstractProtocolMessageHandler {
public:
    explicit ClientSimpleProtocolMessageHandler(VpnBackendAbstractClient *client);

    void beginProtocol() override;
    void endProtocol() override;
    void handleMessage(const QString &line) override;

    void setFirstInstance(bool firstInstance);

    // Processes events until the server has answered or the wait is over; an
    // unanswered wait counts as first instance.
    bool waitForFirstInstanceMessage(const NegotiationTimeouts &timeouts = {});

private:
    VpnBackendAbstractClient *m_client;
    bool m_firstInstance = true;
    bool m_answered = false;
};
