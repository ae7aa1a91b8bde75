/*
 * Both factory methods set the same flag and return null, so callers must accept an empty pointer.
 */
#include "commandline/GuiRunModeProbe.h"

std::unique_ptr<AbstractRunnable> GuiRunModeProbe::createMainRunnable(
    bool, bool, std::optional<quint16>)
{
    m_windowAskedFor = true;
    return nullptr;
}

std::unique_ptr<AbstractRunnable> GuiRunModeProbe::createFrontendMainRunnable(
    const QHostAddress &, quint16, bool)
{
    m_windowAskedFor = true;
    return nullptr;
}
