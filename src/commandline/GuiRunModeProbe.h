#pragma once

#include "commandline/GuiRunModeFactory.h"

// Stands in for the GUI run modes while the command line is read once before
// Qt starts: it notes that a window was asked for and makes nothing, so the
// process entry knows whether it needs a display.
class GuiRunModeProbe : public GuiRunModeFactory {
public:
    std::unique_ptr<AbstractRunnable> createMainRunnable(
        bool testEnvironment, bool multiWindow, std::optional<quint16> webSocketPort) override;
    std::unique_ptr<AbstractRunnable> createFrontendMainRunnable(
        const QHostAddress &address, quint16 port, bool testEnvironment) override;

    bool windowAskedFor() const { return m_windowAskedFor; }

private:
    bool m_windowAskedFor = false;
};
