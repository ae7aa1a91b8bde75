#pragma once

#include "TestTime.h"
#include "XDriver.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

namespace kelvoran::test {

// Answers the file chooser as a person does, through the X server: the path
// typed into its name field and Return, or Escape when the path is empty.
// Returns what went wrong, empty when nothing did; a chooser that stays open
// is rejected, so that the run that opened it never hangs.
inline QString answerChooserThroughX(QFileDialog *chooser, const QString &path)
{
    // Bound of each step: the suite runs many X servers and sanitized
    // programs at once.
    const int slow = kelvoran::test::scaled(30000);
    QString failure;
    auto *name = chooser->findChild<QLineEdit *>("fileNameEdit");
    // Keys typed before the chooser has the focus go elsewhere.
    if (!name || !XDriver::focus(chooser->winId())
        || !QTest::qWaitFor([chooser] { return chooser->isActiveWindow(); }, slow))
        failure = "no focus";
    else if (path.isEmpty())
        XDriver::key("Escape");
    else {
        // Typed into the name field once it has the focus: keys that reach
        // the list of files instead select a name there, which the field
        // then shows. A person who sees a wrong name types it again.
        for (int tries = 0; tries < 3 && name->text() != path; ++tries) {
            if (XDriver::click(name) && QTest::qWaitFor([name] { return name->hasFocus(); }, slow)
                && XDriver::key("ctrl+a") && XDriver::type(path))
                (void)QTest::qWaitFor(
                    [&] { return name->text() == path; }, kelvoran::test::scaled(5000));
        }
        if (name->text() != path)
            failure = "typed " + name->text();
    }
    // The pointer rests on the name field, away from the completer's list
    // of names below it; a Return that meets that list closes it first, as
    // it does for a person.
    for (int tries = 0; tries < 3 && failure.isEmpty() && !path.isEmpty() && chooser->isVisible();
         ++tries) {
        if (XDriver::key("Return"))
            (void)QTest::qWaitFor(
                [chooser] { return !chooser->isVisible(); }, kelvoran::test::scaled(10000));
    }
    if (!QTest::qWaitFor(
            [chooser] { return !chooser->isVisible(); }, failure.isEmpty() ? slow : 0)) {
        chooser->reject();
        if (failure.isEmpty())
            failure = "stays open";
    }
    return failure;
}

} // namespace kelvoran::test
