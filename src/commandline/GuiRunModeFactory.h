#pragma once

#include "base/AbstractRunnable.h"

#include <QHostAddress>
#include <memory>
#include <optional>

// Makes the two run modes that show the GUI. They need the backend engine and
// the window, which sit above the command line; the parser gets them through
// this interface, which the run-mode library implements.
class GuiRunModeFactory {
public:
    virtual ~GuiRunModeFactory() = default;

    // Backend and GUI in one process; with a WebSocket port the two talk over
    // a WebSocket on the loopback address instead of in-process.
    virtual std::unique_ptr<AbstractRunnable> createMainRunnable(
        bool testEnvironment, bool multiWindow, std::optional<quint16> webSocketPort)
        = 0;
    // Only the GUI, attached to the backend of another process.
    virtual std::unique_ptr<AbstractRunnable> createFrontendMainRunnable(
        const QHostAddress &address, quint16 port, bool testEnvironment)
        = 0;
};
