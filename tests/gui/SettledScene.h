#pragma once

#include "TestTime.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

namespace kelvoran::test {

// Whether the drawer has ended its slide: at the top while open, just above
// the screen while closed.
inline bool drawerAtRest(const QQuickItem *drawer, bool open)
{
    return qAbs(drawer->y() - (open ? 0.0 : -drawer->height())) < 0.5;
}

// Whether every drawer in the window that tells whether it is open (its
// "opened") has ended its slide.
inline bool drawersAtRest(QQuickWindow &window)
{
    QList<QQuickItem *> pending { window.contentItem() };
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        const QVariant open = item->property("opened");
        if (item->objectName().endsWith(QLatin1String("Drawer")) && open.isValid()
            && !drawerAtRest(item, open.toBool()))
            return false;
        pending << item->childItems();
    }
    return true;
}

// Waits for a frame drawn from now on: what the scene holds now is then on
// the screen.
inline bool frameDrawn(QQuickWindow &window)
{
    QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
    window.update();
    return swapped.wait(kelvoran::test::scaled(5000));
}

// Waits for the drawers to end their slides and for the frame that shows
// them so.
inline bool settled(QQuickWindow &window)
{
    return QTest::qWaitFor(
               [&window] { return drawersAtRest(window); }, kelvoran::test::scaled(5000))
        && frameDrawn(window);
}

} // namespace kelvoran::test
