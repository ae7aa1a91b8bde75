#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWindow>

class QQuickItem;
class QWidget;

namespace kelvoran::test {

// Drives the test's X server as a person would: pointer and keys go through
// the server (xdotool), windows are found by process or name, and a window's
// frame is closed the way a window manager closes it. Every call spins the
// event loop while it waits, so this process keeps answering the server (its
// windows, its clipboard), and gives up after the time-out.
class XDriver {
public:
    static constexpr int defaultTimeoutMs = 10000;

    // Runs xdotool; false when it fails or does not end in time. Output trimmed.
    static bool xdotool(
        const QStringList &arguments, QString *output = nullptr, int timeoutMs = defaultTimeoutMs);
    // Any X tool, the same way (xclip, for instance); output as it came.
    static bool runTool(const QString &program, const QStringList &arguments,
        QString *output = nullptr, int timeoutMs = defaultTimeoutMs);

    // The visible windows of a process, or with a title matching the pattern.
    static QList<WId> windowsOfProcess(qint64 pid);
    static QList<WId> windowsNamed(const QString &pattern);
    static QString windowName(WId window);
    // The kinds the window names itself to a window manager, most specific
    // first ("_NET_WM_WINDOW_TYPE_TOOLTIP" for a tool tip).
    static QStringList windowTypes(WId window);
    // Gives the window the keyboard (no window manager runs to do it).
    static bool focus(WId window);

    // Clicks at a global position, or at the middle of a widget or item.
    static bool clickAt(const QPoint &global, int button = 1);
    static bool click(const QWidget *widget, int button = 1);
    static bool click(const QQuickItem *item, int button = 1);
    static bool moveTo(const QPoint &global);
    // Where the pointer is; (-1, -1) when the server does not say.
    static QPoint pointer();
    // One wheel step up (true) or down at a global position.
    static bool wheelAt(const QPoint &global, bool up);
    static bool type(const QString &text);
    // Key names as xdotool knows them ("Return", "ctrl+c").
    static bool key(const QString &keys);

    // What the window manager sends when the user closes a window's frame.
    static bool closeFromFrame(WId window);
    // What a window manager does when the user minimises a window from its
    // frame: the window is unmapped and marked iconic (ICCCM WM_STATE). The
    // test's X server runs no window manager to do it.
    static bool minimiseFromFrame(WId window);
    // The window's area on the screen as the server has it; null when the
    // window is unknown.
    static QRect geometry(WId window);

    // The text on the clipboard, exactly, as another program reads it from
    // the server.
    static QString clipboardText();

    static QPoint globalCentre(const QWidget *widget);
    static QPoint globalCentre(const QQuickItem *item);
};

} // namespace kelvoran::test
