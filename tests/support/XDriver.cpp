#include "XDriver.h"
#include "TestTime.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QWidget>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kelvoran::test {

bool XDriver::runTool(
    const QString &program, const QStringList &arguments, QString *output, int timeoutMs)
{
    // The spy records the exit status too; unregistered, it warns at each run.
    static const int registered = qRegisterMetaType<QProcess::ExitStatus>();
    Q_UNUSED(registered)
    QProcess process;
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    process.start(program, arguments);
    if (!process.waitForStarted(kelvoran::test::scaled(timeoutMs)))
        return false;
    if (!finished.wait(kelvoran::test::scaled(timeoutMs))) {
        process.kill();
        process.waitForFinished(kelvoran::test::scaled(30000));
        qWarning().noquote() << program << arguments.join(' ') << "did not end in time";
        return false;
    }
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    const bool done = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    // What a tool says when it fails is why a step of the test did not
    // happen (a search that finds nothing fails and says nothing).
    const QByteArray said = process.readAllStandardError().trimmed();
    if (!done && !said.isEmpty())
        qWarning().noquote() << program << arguments.join(' ') << "failed:" << said;
    return done;
}

bool XDriver::xdotool(const QStringList &arguments, QString *output, int timeoutMs)
{
    const bool done = runTool(QStringLiteral("xdotool"), arguments, output, timeoutMs);
    if (output)
        *output = output->trimmed();
    return done;
}

namespace {

QList<WId> windowList(const QStringList &arguments)
{
    QString output;
    QList<WId> windows;
    // xdotool search exits 1 when nothing matches.
    if (!XDriver::xdotool(arguments, &output))
        return windows;
    for (const QString &line : output.split('\n', Qt::SkipEmptyParts))
        windows.append(WId(line.toULongLong()));
    return windows;
}

} // namespace

QList<WId> XDriver::windowsOfProcess(qint64 pid)
{
    return windowList({ "search", "--onlyvisible", "--pid", QString::number(pid) });
}

QList<WId> XDriver::windowsNamed(const QString &pattern)
{
    return windowList({ "search", "--onlyvisible", "--name", pattern });
}

QString XDriver::windowName(WId window)
{
    QString name;
    xdotool({ "getwindowname", QString::number(window) }, &name);
    return name;
}

QStringList XDriver::windowTypes(WId window)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    QStringList types;
    if (XGetWindowProperty(display, Window(window),
            XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), 0, 32, False, XA_ATOM, &type,
            &format, &count, &remaining, &data)
            == Success
        && type == XA_ATOM && format == 32) {
        const auto *atoms = reinterpret_cast<const Atom *>(data);
        for (unsigned long i = 0; i < count; ++i) {
            char *name = XGetAtomName(display, atoms[i]);
            types << QString::fromLatin1(name);
            XFree(name);
        }
    }
    if (data)
        XFree(data);
    XCloseDisplay(display);
    return types;
}

bool XDriver::focus(WId window)
{
    return xdotool({ "windowfocus", QString::number(window) });
}

bool XDriver::moveTo(const QPoint &global)
{
    // "--sync" waits for the pointer to move, for ever when it is already
    // there (a second click on the same spot).
    if (pointer() == global)
        return true;
    return xdotool(
        { "mousemove", "--sync", QString::number(global.x()), QString::number(global.y()) });
}

QPoint XDriver::pointer()
{
    // "x:12 y:34 screen:0 window:56"
    QString location;
    if (!xdotool({ "getmouselocation" }, &location))
        return QPoint(-1, -1);
    const QStringList fields = location.split(' ');
    if (fields.size() < 2 || !fields[0].startsWith("x:") || !fields[1].startsWith("y:"))
        return QPoint(-1, -1);
    return QPoint(fields[0].mid(2).toInt(), fields[1].mid(2).toInt());
}

bool XDriver::clickAt(const QPoint &global, int button)
{
    // Two presses on one spot within the double-click interval are a double
    // click to Qt, even in two windows, and a button takes only the first of
    // its clicks: a click soon after another there (the last row's, say)
    // waits out the interval. Wheel steps (buttons 4 and 5) are no clicks.
    static QElapsedTimer sinceLast;
    static QPoint lastSpot;
    const bool press = button <= 3;
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    if (press && sinceLast.isValid() && (global - lastSpot).manhattanLength() < 5
        && sinceLast.elapsed() <= interval)
        QTest::qWait(int(interval - sinceLast.elapsed()) + 50);
    const bool clicked = moveTo(global) && xdotool({ "click", QString::number(button) });
    if (press) {
        sinceLast.start();
        lastSpot = global;
    }
    return clicked;
}

bool XDriver::click(const QWidget *widget, int button)
{
    return clickAt(globalCentre(widget), button);
}

bool XDriver::click(const QQuickItem *item, int button)
{
    return clickAt(globalCentre(item), button);
}

bool XDriver::wheelAt(const QPoint &global, bool up)
{
    return clickAt(global, up ? 4 : 5);
}

bool XDriver::type(const QString &text)
{
    return xdotool({ "type", "--delay", "20", text });
}

bool XDriver::key(const QString &keys)
{
    return xdotool({ "key", keys });
}

bool XDriver::closeFromFrame(WId window)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(window);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, Window(window), False, NoEventMask, &event) != 0;
    XCloseDisplay(display);
    return sent;
}

bool XDriver::minimiseFromFrame(WId window)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    // IconicState, no icon window.
    const long state[2] = { 3, 0 };
    XUnmapWindow(display, Window(window));
    XChangeProperty(display, Window(window), wmState, wmState, 32, PropModeReplace,
        reinterpret_cast<const unsigned char *>(state), 2);
    const bool done = XSync(display, False) != 0;
    XCloseDisplay(display);
    return done;
}

QRect XDriver::geometry(WId window)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    Window root = 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    QRect area;
    if (XGetGeometry(display, Window(window), &root, &x, &y, &width, &height, &border, &depth)
        && XTranslateCoordinates(display, Window(window), root, 0, 0, &x, &y, &child))
        area = QRect(x, y, int(width), int(height));
    XCloseDisplay(display);
    return area;
}

QString XDriver::clipboardText()
{
    QString text;
    runTool(QStringLiteral("xclip"), { "-selection", "clipboard", "-out" }, &text);
    return text;
}

QPoint XDriver::globalCentre(const QWidget *widget)
{
    // A label shown or hidden a moment ago moves its neighbours only once
    // the posted layout request runs: aim at where the widget will be.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return widget->mapToGlobal(widget->rect().center());
}

QPoint XDriver::globalCentre(const QQuickItem *item)
{
    return item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace kelvoran::test
