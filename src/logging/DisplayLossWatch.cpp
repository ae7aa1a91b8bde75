/*
 * Links a static function into Qt's chain of message handlers and reaches the live object through
 * current, since a plain function pointer carries no object. The message goes to the previous
 * handler first, so the warning is passed on before the action runs.
 */
#include "logging/DisplayLossWatch.h"

#include "logging/passMessageOn.h"

DisplayLossWatch *DisplayLossWatch::current = nullptr;

DisplayLossWatch::DisplayLossWatch(std::function<void()> onDisplayLost)
    : m_onDisplayLost(std::move(onDisplayLost)),
      m_previous(qInstallMessageHandler(&DisplayLossWatch::watch))
{
    current = this;
}

DisplayLossWatch::~DisplayLossWatch()
{
    // Cleared before the handler is swapped, so that a message arriving in between does not reach
    // an object being destroyed.
    current = nullptr;
    qInstallMessageHandler(m_previous);
}

bool DisplayLossWatch::reportsDisplayLoss(QtMsgType type, const QString &message)
{
    // The words of Qt 5's X11 and Wayland platform plugins, each of which
    // exits right after its warning.
    return type == QtWarningMsg
        && (message.startsWith(QLatin1String("The X11 connection broke"))
            || message.startsWith(QLatin1String("The Wayland connection broke"))
            || message.startsWith(
                QLatin1String("The Wayland connection experienced a fatal error")));
}

void DisplayLossWatch::watch(
    QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    DisplayLossWatch *watch = current;
    passMessageOn(watch ? watch->m_previous : nullptr, type, context, message);
    if (watch && reportsDisplayLoss(type, message))
        watch->m_onDisplayLost();
}
