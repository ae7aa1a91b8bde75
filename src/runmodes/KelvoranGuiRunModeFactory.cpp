/*
 * Builds the GUI run modes as runnables that the caller owns and has to run.
 */
#include "runmodes/KelvoranGuiRunModeFactory.h"

#include "runmodes/KelvoranFrontendMainRunnable.h"
#include "runmodes/KelvoranMainRunnable.h"
#include "web/LocalConfigSource.h"

std::unique_ptr<AbstractRunnable> KelvoranGuiRunModeFactory::createMainRunnable(
    bool testEnvironment, bool multiWindow, std::optional<quint16> webSocketPort)
{
    // Comes first because the runnable's constructor already creates the services, the web
    // configuration source among them.
    LocalConfigSource().execute();
    auto runnable = std::make_unique<KelvoranMainRunnable>(testEnvironment);
    if (multiWindow)
        runnable->enableMultiWindow();
    // Tests whether a port was given, not its value, so 0 also enables the WebSocket.
    if (webSocketPort)
        runnable->enableWebSocket(*webSocketPort);
    return runnable;
}

std::unique_ptr<AbstractRunnable> KelvoranGuiRunModeFactory::createFrontendMainRunnable(
    const QHostAddress &address, quint16 port, bool testEnvironment)
{
    return std::make_unique<KelvoranFrontendMainRunnable>(address, port, testEnvironment);
}
