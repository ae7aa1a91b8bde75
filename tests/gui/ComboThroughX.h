/*
 * Picks an entry of a Qt Quick combo box by clicks sent through X: it opens the box, polls the
 * drawn entries for the wanted text, clicks the match and waits for the pop-up to go.
 */
#pragma once

#include "TestTime.h"
#include "XDriver.h"

#include <QList>
#include <QQuickItem>
#include <QTest>

namespace kelvoran::test {

// The entries of a combo's open pop-up as they are drawn.
inline QList<QQuickItem *> popupEntries(QQuickItem *box)
{
    QObject *popup = box->property("popup").value<QObject *>();
    // The pop-up itself must exist; a missing list or content item gives an empty result.
    auto *list = popup->property("contentItem").value<QQuickItem *>();
    auto *content = list ? list->property("contentItem").value<QQuickItem *>() : nullptr;
    return content ? content->childItems() : QList<QQuickItem *>();
}

// Opens the combo and clicks its entry with the text, all through X.
inline bool chooseThroughX(QQuickItem *box, const QString &text)
{
    if (!XDriver::click(box))
        return false;
    QObject *popup = box->property("popup").value<QObject *>();
    // "opened" turns true only once the enter transition is over, so the entries no longer move
    // when one is clicked.
    if (!QTest::qWaitFor(
            [popup] { return popup->property("opened").toBool(); }, kelvoran::test::scaled(5000)))
        return false;
    QQuickItem *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            // Read afresh on each poll, as a list view may create its entries late.
            for (QQuickItem *entry : popupEntries(box)) {
                auto *label = entry->property("contentItem").value<QQuickItem *>();
                if (label && label->property("text").toString() == text)
                    found = entry;
            }
            return found != nullptr;
        },
        kelvoran::test::scaled(5000));
    return found && XDriver::click(found)
        && QTest::qWaitFor(
            [popup] { return !popup->property("visible").toBool(); }, kelvoran::test::scaled(5000));
}

} // namespace kelvoran::test
