#pragma once

#include "commandline/GuiRunModeFactory.h"

// The program's own GUI run modes.
class KelvoranGuiRunModeFactory : public GuiRunModeFactory {
public:
    // Installs the built-in configuration bundle first, when it is newer.
    std::unique_ptr<AbstractRunnable> createMainRunnable(
        bool testEnvironment, bool multiWindow, std::optional<quint16> webSocketPort) override;
    std::unique_ptr<AbstractRunnable> createFrontendMainRunnable(
        const QHostAddress &address, quint16 port, bool testEnvironment) override;
};
