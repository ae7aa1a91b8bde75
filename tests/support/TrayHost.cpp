/*
 * Runs trayer as the system tray of the test's X server and finds the icons docked in it. The
 * constructor waits until the tray selection has an owner and otherwise leaves the reason in
 * m_failure; the destructor stops trayer. Icons are found from outside the process under test:
 * XDriver lists its visible windows, and size and parent window tell an icon from the rest.
 */
#include "TrayHost.h"
#include "TestTime.h"
#include "XDriver.h"

#include <QDeadlineTimer>
#include <QTest>
#include <X11/Xlib.h>

namespace kelvoran::test {

bool TrayHost::hasSelectionOwner()
{
    // A null name means the display that DISPLAY names. Each call opens its own connection and
    // closes it again, so the answer is the server's current one.
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
    const bool owned = XGetSelectionOwner(display, selection) != None;
    XCloseDisplay(display);
    return owned;
}

namespace {

// Whether another window holds the window, as a tray host holds the icons
// docked in it; the program's own windows sit on the root window.
bool isEmbedded(WId window)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    Window root = None;
    Window parent = None;
    Window *children = nullptr;
    unsigned int count = 0;
    // When the query fails, the && leaves parent unread and the window counts as not embedded.
    const bool embedded
        = XQueryTree(display, Window(window), &root, &parent, &children, &count) && parent != root;
    if (children)
        XFree(children);
    XCloseDisplay(display);
    return embedded;
}

} // namespace

WId TrayHost::iconOf(qint64 pid)
{
    for (const WId window : XDriver::windowsOfProcess(pid)) {
        const QRect area = XDriver::geometry(window);
        // An empty area means the geometry could not be read, as for a window that closed after it
        // was listed. A 24x24 icon passes the size test, a 300x200 window does not.
        if (!area.isEmpty() && area.width() <= 64 && area.height() <= 64 && isEmbedded(window))
            return window;
    }
    return 0;
}

QString TrayHost::stateFor(qint64 pid)
{
    QStringList windows;
    for (const WId window : XDriver::windowsOfProcess(pid)) {
        const QRect area = XDriver::geometry(window);
        windows << QString("%1 at %2,%3 %4x%5%6")
                       .arg(window)
                       .arg(area.x())
                       .arg(area.y())
                       .arg(area.width())
                       .arg(area.height())
                       .arg(isEmbedded(window) ? " held by the host" : "");
    }
    const QString host = m_trayer.state() == QProcess::NotRunning
        ? QString("trayer ended (%1): %2")
              .arg(m_trayer.exitCode())
              .arg(QString::fromLocal8Bit(m_trayer.readAllStandardError()))
        : QString("trayer runs");
    // The three texts go in with one arg() call, so a "%2" within trayer's own message is not
    // taken for a place marker.
    return QString("%1, the tray %2; windows of the process: %3")
        .arg(host, hasSelectionOwner() ? "has an owner" : "has no owner",
            windows.isEmpty() ? "none" : windows.join(", "));
}

TrayHost::TrayHost()
{
    // Wide enough for a few icons, at the top left of the screen.
    m_trayer.start(QStringLiteral("trayer"),
        { "--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "200",
            "--heighttype", "pixel", "--height", "32", "--SetDockType", "false" });
    if (!m_trayer.waitForStarted(kelvoran::test::scaled(startTimeoutMs))) {
        m_failure = QStringLiteral("trayer did not start: ") + m_trayer.errorString();
        return;
    }
    // The wait also ends when trayer exits, so a failed start does not use up the whole time-out.
    // The second check is needed to tell that case from success.
    m_up = QTest::qWaitFor(
               [this] { return hasSelectionOwner() || m_trayer.state() == QProcess::NotRunning; },
               kelvoran::test::scaled(startTimeoutMs))
        && hasSelectionOwner();
    if (!m_up)
        m_failure = QStringLiteral("no owner of _NET_SYSTEM_TRAY_S0: ")
            + QString::fromLocal8Bit(m_trayer.readAllStandardError());
}

TrayHost::~TrayHost()
{
    if (m_trayer.state() == QProcess::NotRunning)
        return;
    m_trayer.terminate();
    // trayer gets time to end on its own request; kill() follows only when it does not.
    if (!m_trayer.waitForFinished(kelvoran::test::scaled(5000))) {
        m_trayer.kill();
        m_trayer.waitForFinished(kelvoran::test::scaled(5000));
    }
}

} // namespace kelvoran::test
