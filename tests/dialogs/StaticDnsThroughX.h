#pragma once

#include "ScreenGrab.h"
#include "TestTime.h"
#include "WhenModalShown.h"
#include "XDriver.h"

#include "dialogs/DnsListDialog.h"
#include "dialogs/DnsListEntryDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kelvoran::test {

// Adds a static DNS entry as a person does, through the X server: "Edit ..."
// on the settings page, "Add..." in the list, the name and the addresses
// typed into the entry dialog, Ok in both. With a theme, the list and the
// entry dialog are saved as screenshots, the entry dialog while it shows
// the duplicate-name label for a built-in's name typed first. Returns what
// went wrong, empty when nothing did; a dialog left behind is rejected so
// the run never hangs.
inline QString addStaticEntryThroughX(QWidget *settingsPage, const QString &name,
    const QString &dns1Keys, const QString &dns2Keys, const QString &theme = QString())
{
    QString failure;
    const auto fail = [&failure](const QString &what) {
        if (failure.isEmpty())
            failure = what;
    };
    const auto grab = [&](WId window, const QString &state) {
        if (theme.isEmpty())
            return;
        QImage image;
        (void)QTest::qWaitFor(
            [&] {
                image = ScreenGrab::window(window);
                return !ScreenGrab::isFlat(image);
            },
            kelvoran::test::scaled(5000));
        if (ScreenGrab::isFlat(image) || ScreenGrab::save(image, theme, state).isEmpty())
            fail("no screenshot of " + state);
    };
    const auto typeInto = [&](QWidget *dialog, const char *field, const QString &keys) {
        auto *edit = dialog->findChild<QLineEdit *>(field);
        // The reason shown beside a field that is still invalid can move the
        // next field while the typed keys are being handled: a click that
        // came too early is given again.
        bool focused = false;
        for (int attempt = 0; attempt < 3 && !focused; ++attempt)
            focused = XDriver::click(edit)
                && QTest::qWaitFor(
                    [edit] { return edit->hasFocus(); }, kelvoran::test::scaled(3000));
        if (!focused)
            fail(QString("%1 got no focus").arg(field));
        if (!XDriver::key("ctrl+a") || !XDriver::type(keys))
            fail(QString("could not type into %1").arg(field));
    };

    bool listDone = false;
    whenModalShown<DnsListDialog>([&](DnsListDialog *list) {
        grab(list->winId(), "static-list");
        bool entryDone = false;
        whenModalShown<DnsListEntryDialog>([&](DnsListEntryDialog *entry) {
            XDriver::focus(entry->winId());
            auto *inUse = entry->findChild<QLabel *>("dnsNameAlreadyInUse");
            typeInto(entry, "nameNS", "Google");
            if (!QTest::qWaitFor(
                    [inUse] { return !inUse->isHidden(); }, kelvoran::test::scaled(5000)))
                fail("the duplicate-name label did not show");
            grab(entry->winId(), "duplicate-name");
            typeInto(entry, "nameNS", name);
            typeInto(entry, "dns1Address", dns1Keys);
            if (!dns2Keys.isEmpty())
                typeInto(entry, "dns2Address", dns2Keys);
            auto *ok = entry->findChild<QPushButton *>("okButton");
            if (!QTest::qWaitFor([ok] { return ok->isEnabled(); }, kelvoran::test::scaled(5000)))
                fail("Ok stayed disabled");
            else if (!XDriver::click(ok))
                fail("Ok of the entry not clicked");
            if (!QTest::qWaitFor(
                    [entry] { return !entry->isVisible(); }, kelvoran::test::scaled(5000))) {
                fail("the entry dialog stayed open");
                entry->reject();
            }
            entryDone = true;
        });
        if (!XDriver::click(list->findChild<QPushButton *>("customDNSListAdd"))
            || !QTest::qWaitFor([&entryDone] { return entryDone; }, kelvoran::test::scaled(60000)))
            fail("the entry dialog did not run");
        auto *ok = list->findChild<QPushButton *>("okButton");
        if (!XDriver::click(ok)
            || !QTest::qWaitFor(
                [list] { return !list->isVisible(); }, kelvoran::test::scaled(5000))) {
            fail("Ok of the list not clicked");
            list->reject();
        }
        listDone = true;
    });
    // A click the server did not take is given again, as a person would;
    // one it took opens the list, which blocks the page to the next.
    bool clicked = false;
    for (int tries = 0; tries < 3 && !clicked && !listDone; ++tries)
        clicked = XDriver::click(settingsPage->findChild<QPushButton *>("dnsListWidget"));
    if (!(clicked || listDone)
        || !QTest::qWaitFor([&listDone] { return listDone; }, kelvoran::test::scaled(120000)))
        fail("the list dialog did not run");
    return failure;
}

} // namespace kelvoran::test
