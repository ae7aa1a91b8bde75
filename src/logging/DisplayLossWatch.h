#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// Qt's window-system layer ends the process when its connection to the
// display breaks (the X server or the Wayland compositor gone at a logout):
// it says so in a warning and exits at once, from inside the event loop, with
// nothing of the program's own run. The watch sees that warning among the
// log's messages, passes it on like every other, and then runs its action,
// before Qt's exit. One at a time, made and destroyed on the main thread like
// every handler; the action runs in the thread Qt reports from.
class DisplayLossWatch {
public:
    explicit DisplayLossWatch(std::function<void()> onDisplayLost);
    ~DisplayLossWatch();
    DisplayLossWatch(const DisplayLossWatch &) = delete;
    DisplayLossWatch &operator=(const DisplayLossWatch &) = delete;

    // Whether the message is Qt's report of a broken display connection.
    static bool reportsDisplayLoss(QtMsgType type, const QString &message);

private:
    static void watch(QtMsgType type, const QMessageLogContext &context, const QString &message);

    std::function<void()> m_onDisplayLost;
    QtMessageHandler m_previous;

    static DisplayLossWatch *current;
};
