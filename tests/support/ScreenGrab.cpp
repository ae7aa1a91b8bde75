/*
 * Reads pixels back from the X server and compares, judges and stores them. Each grab opens its
 * own display connection, works out a rectangle in root window coordinates and lets grabRoot()
 * copy it; a null image reports failure. showsAsDrawn() sets such a grab against Qt's own
 * rendering of the widget.
 */
#include "ScreenGrab.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <climits>
#include <memory>

namespace kelvoran::test {

namespace {

// Closes the connection on the early returns too.
struct DisplayCloser {
    void operator()(Display *display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// Reads the rectangle of the root window, as the screen shows it.
QImage grabRoot(Display *display, int x, int y, int width, int height)
{
    const Window root = DefaultRootWindow(display);
    XWindowAttributes rootAttributes;
    if (!XGetWindowAttributes(display, root, &rootAttributes))
        return {};
    // XGetImage() fails for a rectangle that reaches outside the root, so it is clipped first: x =
    // -10 with width 100 becomes 90 columns from 0. A window partly off the screen thus gives a
    // smaller image.
    const QRect area
        = QRect(x, y, width, height) & QRect(0, 0, rootAttributes.width, rootAttributes.height);
    if (area.isEmpty())
        return {};
    XImage *grabbed = XGetImage(display, root, area.x(), area.y(), unsigned(area.width()),
        unsigned(area.height()), AllPlanes, ZPixmap);
    if (!grabbed)
        return {};
    QImage image(area.size(), QImage::Format_RGB32);
    // The top byte is forced to opaque so that equal colours compare equal.
    for (int row = 0; row < area.height(); ++row)
        for (int column = 0; column < area.width(); ++column)
            image.setPixel(column, row, QRgb(XGetPixel(grabbed, column, row)) | 0xff000000u);
    XDestroyImage(grabbed);
    return image;
}

QString namePart(const QString &text)
{
    // A whole run becomes one underscore: "a / b" turns into "a_b".
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.-]+"));
    return QString(text).replace(unsafe, QStringLiteral("_"));
}

} // namespace

QImage ScreenGrab::screen()
{
    const DisplayHandle display(XOpenDisplay(nullptr));
    if (!display)
        return {};
    // Larger than a real screen, so the clipping in grabRoot() reduces it to the root's size.
    return grabRoot(display.get(), 0, 0, INT_MAX / 2, INT_MAX / 2);
}

QImage ScreenGrab::window(WId window)
{
    const DisplayHandle display(XOpenDisplay(nullptr));
    if (!display)
        return {};
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display.get(), Window(window), &attributes))
        return {};
    int x = 0;
    int y = 0;
    Window child;
    // The attributes give a position relative to the parent window, so the origin is translated to
    // the root.
    if (!XTranslateCoordinates(
            display.get(), Window(window), DefaultRootWindow(display.get()), 0, 0, &x, &y, &child))
        return {};
    return grabRoot(display.get(), x, y, attributes.width, attributes.height);
}

double ScreenGrab::difference(const QImage &a, const QImage &b)
{
    // Two null images have equal sizes, so they are caught separately, which also avoids dividing
    // by zero below.
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += a.pixel(x, y) != b.pixel(x, y);
    return double(differing) / (qint64(a.width()) * a.height());
}

bool ScreenGrab::isFlat(const QImage &image)
{
    // Counting a null image as flat keeps a wait for a drawn window going.
    if (image.isNull())
        return true;
    const QRgb first = image.pixel(0, 0);
    for (int row = 0; row < image.height(); ++row)
        for (int column = 0; column < image.width(); ++column)
            if (image.pixel(column, row) != first)
                return false;
    return true;
}

bool ScreenGrab::showsAsDrawn(QWidget *window)
{
    // A widget shown or hidden a moment ago moves the others only once the
    // posted layout request runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Converted to the format grabRoot() produces, as the comparison is exact.
    const QImage drawn = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return !drawn.isNull() && ScreenGrab::window(window->winId()) == drawn;
}

QString ScreenGrab::save(const QImage &image, const QString &theme, const QString &state)
{
    const QString directory = QStringLiteral(KELVORAN_SCREENSHOT_DIR);
    if (!QDir().mkpath(directory))
        return {};
    QStringList parts { QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
        QString::fromLatin1(QTest::currentTestFunction()) };
    // The tag is null in a test without data rows.
    if (QTest::currentDataTag())
        parts << QString::fromLatin1(QTest::currentDataTag());
    parts << theme << state;
    for (QString &part : parts)
        part = namePart(part);
    const QString path = directory + '/' + parts.join('-') + QStringLiteral(".png");
    return image.save(path, "PNG") ? path : QString();
}

} // namespace kelvoran::test
