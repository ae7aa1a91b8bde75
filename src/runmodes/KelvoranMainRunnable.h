#pragma once

#include "base/AbstractRunnable.h"
#include "runmodes/RunModeServices.h"
#include "singleinstance/ClientServerNegotiator.h"

// The default run mode: backend and GUI in one process, joined in-process or,
// with a WebSocket port, over a WebSocket on the loopback address that a
// frontend-only process can attach to as well. A second instance of the same
// user ends with 0, a start while another user's client runs as
// takeMachineLock says, both before they build a backend or a window.
class KelvoranMainRunnable : public AbstractRunnable {
public:
    explicit KelvoranMainRunnable(
        bool testEnvironment, const NegotiationTimeouts &negotiationTimeouts = {});

    void enableMultiWindow();
    void enableWebSocket(quint16 port);

    // The GUI run mode's exit code. Throws QuitApplicationException when
    // another instance runs (of this user or, holding the machine lock, of
    // another), RunnableException when the single-instance check
    // fails otherwise, ServerException when the WebSocket port cannot be had;
    // what was built is gone before.
    int run() override;

    // Offers to repair a settings file the user cannot write; the run goes on
    // whatever the answer.
    static void checkConfigFileWritable();

private:
    ClientServerNegotiator m_negotiator;
    RunModeServices m_services;
    bool m_testEnvironment;
    bool m_multiWindow = false;
    bool m_webSocket = false;
    quint16 m_webSocketPort = 0;
};
