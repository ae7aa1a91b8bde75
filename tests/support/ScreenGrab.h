#pragma once

#include "TestTime.h"

#include <QImage>
#include <QString>
#include <QTest>
#include <QWindow>

class QWidget;

namespace kelvoran::test {

// Grabs from the X server what a person sees: the screen, or the screen's
// area of a window with whatever lies on top of it (other programs' windows,
// menus, the tray), not what this process thinks it drew.
class ScreenGrab {
public:
    static QImage screen();
    // A null image when the window is unknown to the server.
    static QImage window(WId window);

    // The share of pixels that differ between two grabs, 1 when their sizes
    // differ.
    static double difference(const QImage &a, const QImage &b);

    // True when every pixel has one colour: nothing was drawn, or the grab
    // missed the window.
    static bool isFlat(const QImage &image);

    // Whether the screen shows the widget's window as the widget draws it
    // now: its latest drawing has reached the X server.
    static bool showsAsDrawn(QWidget *window);

    // Saves the image in the build tree's screenshots directory as
    // <test program>-<test function>[-<data tag>]-<theme>-<state>.png and
    // returns the path (empty when it could not be written).
    static QString save(const QImage &image, const QString &theme, const QString &state);
};

} // namespace kelvoran::test

// Grabs the window into `image` (a QImage variable), giving it up to five
// (scaled) seconds to be drawn; fails the test when the grab stays empty or flat, and
// saves it named after the test, theme and state.
#define KELVORAN_GRAB_WINDOW(image, windowId, theme, state)                                        \
    do {                                                                                           \
        (void)QTest::qWaitFor(                                                                     \
            [&] {                                                                                  \
                image = kelvoran::test::ScreenGrab::window(windowId);                              \
                return !kelvoran::test::ScreenGrab::isFlat(image);                                 \
            },                                                                                     \
            kelvoran::test::scaled(5000));                                                         \
        QVERIFY2(!image.isNull(), "the window could not be grabbed");                              \
        const QString grabPath = kelvoran::test::ScreenGrab::save(image, theme, state);            \
        QVERIFY2(!grabPath.isEmpty(), "the screenshot could not be saved");                        \
        QVERIFY2(!kelvoran::test::ScreenGrab::isFlat(image),                                       \
            qPrintable("one flat colour: " + grabPath));                                           \
    } while (false)
