#pragma once

#include "base/AbstractRunnable.h"
#include "runmodes/RunModeServices.h"

#include <QHostAddress>

class KelvoranFrontendRunnable;

// Only the GUI, attached over the WebSocket on a loopback address to the
// backend of a process that runs the default run mode with a WebSocket port.
// Losing that backend ends the GUI after the user has seen why.
class KelvoranFrontendMainRunnable : public AbstractRunnable {
public:
    // Migrates the GUI settings, which the default run mode leaves to its backend.
    KelvoranFrontendMainRunnable(const QHostAddress &address, quint16 port, bool testEnvironment);

    // The GUI run mode's exit code.
    int run() override;

private:
    void onServiceDisconnected(KelvoranFrontendRunnable &gui);
    void onServiceError(KelvoranFrontendRunnable &gui, int error);
    void reportConnectionError(KelvoranFrontendRunnable &gui);
    void endAfterBox(KelvoranFrontendRunnable &gui, const QString &text, const QString &title,
        const QString &informativeText);

    QHostAddress m_address;
    quint16 m_port;
    RunModeServices m_services;
    bool m_attached = false;
    bool m_ending = false;
};
