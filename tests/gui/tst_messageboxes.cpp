/*
 * Builds message boxes through MessageBoxBuilder and checks their look, their results and how long
 * they live. The factory is installed once in initTestCase, before the first box is made. Calls
 * that block, exec and askYesNo, need whenBoxShown beforehand, because the code that ends the box
 * has to run while the call is still waiting. Error boxes return at once, so the tests pass a
 * KeepingCloser and fetch the box from its map by message id.
 */
#include "TestMain.h"

#include "MessageBoxTestTools.h"
#include "gui/MessageBoxBuilder.h"
#include "gui/MessageBoxKelvoran.h"
#include "gui/NullEventMessageCloser.h"
#include "settings/GuiSettings.h"

#include <QCheckBox>
#include <QPointer>
#include <QPushButton>

using kelvoran::test::KeepingCloser;
using kelvoran::test::whenBoxShown;

namespace {

// A file that cannot be opened gives an empty string, not a failure. themesHaveTheirOwnBoxSheets
// looks for a colour in both box sheets and so notices if one of them is missing.
QString resourceText(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

// The label has to match exactly. Null means that no such button exists, which the error box test
// uses to prove that the log button is absent.
QAbstractButton *buttonWithText(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Ends a shown box: "yes", "no", "ok" press that button, "log" the log button,
// "close" closes it without a button, as the window frame or the closer does.
void answer(KelvoranMessageBox *box, const QString &action)
{
    // Any other word ends up at Ok. The box must carry the button that the action names, because
    // button() returns null for a standard button it does not have.
    if (action == "close")
        box->close();
    else if (action == "log")
        buttonWithText(box, "Show debugging log")->click();
    else if (action == "yes")
        box->button(QMessageBox::Yes)->click();
    else if (action == "no")
        box->button(QMessageBox::No)->click();
    else
        box->button(QMessageBox::Ok)->click();
}

} // namespace

class TestMessageBoxes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        MessageBoxFactory::setInstance(QSharedPointer<MessageBoxKelvoran>::create());
    }

    // Theme 1 picks its sheet by whether the box has a parent, theme 2 uses one sheet for both
    // cases. The last row sets theme 2 together with accessibility and expects the classic sheet,
    // so accessibility outranks the theme.
    void styleSheetFollowsThemeAndParent_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<bool>("withParent");
        QTest::addColumn<QString>("sheet");
        QTest::newRow("classic, box of a window")
            << 1 << false << true << ":/resources/messagebox.qss";
        QTest::newRow("classic, free-standing box")
            << 1 << false << false << ":/resources/mainwindow.qss";
        QTest::newRow("modern, box of a window")
            << 2 << false << true << ":/resources/modernMessageBox.qss";
        QTest::newRow("modern, free-standing box")
            << 2 << false << false << ":/resources/modernMessageBox.qss";
        QTest::newRow("accessibility counts as classic")
            << 2 << true << true << ":/resources/messagebox.qss";
    }

    void styleSheetFollowsThemeAndParent()
    {
        QFETCH(int, theme);
        QFETCH(bool, accessibility);
        QFETCH(bool, withParent);
        QFETCH(QString, sheet);
        {
            // This object is gone before the box is built, so the builder has to find the values
            // in the stored settings.
            GuiSettings settings;
            settings.setShowTheme(theme);
            settings.setAccessibilityEnabled(accessibility);
        }
        QWidget parent;
        const auto box = MessageBoxBuilder::createMessageBox(withParent ? &parent : nullptr, "text",
            QMessageBox::Ok, 1, {}, {}, QMessageBox::Ok, 0,
            QSharedPointer<NullEventMessageCloser>::create());
        QCOMPARE(box->styleSheet(), resourceText(sheet));
        QCOMPARE(box->parentWidget(), withParent ? &parent : nullptr);
        // Switches accessibility off again, so that the last row does not leave it on for the
        // tests that follow.
        GuiSettings().setAccessibilityEnabled(false);
    }

    void themesHaveTheirOwnBoxSheets()
    {
        const QString classic = resourceText(":/resources/messagebox.qss");
        const QString modern = resourceText(":/resources/modernMessageBox.qss");
        QVERIFY(classic.contains("#22262f"));
        QVERIFY(modern.contains("#0c0e27"));
        // QString::replace changes the string in place, hence the copy of classic. After swapping
        // one colour and one word the two sheets must be identical, so a rule added to just one of
        // them fails here.
        QCOMPARE(
            QString(classic).replace("#22262f", "#0c0e27").replace("classic", "modern"), modern);
    }

    // Types 3 and 4 carry a picture, while 0 and 5 lie outside the range that has one. A null
    // title gives the box the title "Kelvoran".
    void buildsTheBoxFromItsArguments_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("informativeText");
        QTest::addColumn<int>("iconType");
        QTest::addColumn<QString>("expectedTitle");
        QTest::addColumn<bool>("hasPicture");
        QTest::newRow("empty title keeps the style's")
            << QString() << QString() << 3 << "Kelvoran" << true;
        QTest::newRow("own title and informative text")
            << "Kelvoran error"
            << "See the log for more details." << 4 << "Kelvoran error" << true;
        QTest::newRow("type 0 has no picture")
            << QString() << QString() << 0 << "Kelvoran" << false;
        QTest::newRow("type 5 has no picture")
            << QString() << QString() << 5 << "Kelvoran" << false;
    }

    void buildsTheBoxFromItsArguments()
    {
        QFETCH(QString, title);
        QFETCH(QString, informativeText);
        QFETCH(int, iconType);
        QFETCH(QString, expectedTitle);
        QFETCH(bool, hasPicture);
        // Keeps each box under its message id, so the end of the test can look up number 42.
        const auto closer = QSharedPointer<KeepingCloser>::create();
        const auto box = MessageBoxBuilder::createMessageBox(nullptr,
            "Kelvoran Service was disconnected.", QMessageBox::Yes | QMessageBox::No, iconType,
            informativeText, title, QMessageBox::No, 42, closer);
        QCOMPARE(box->windowTitle(), expectedTitle);
        QCOMPARE(box->text(), QString("Kelvoran Service was disconnected."));
        QCOMPARE(box->informativeText(), informativeText);
        QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        // The picture must be missing exactly when the row says so; its size is compared only
        // where there is one.
        QCOMPARE(box->iconPixmap().isNull(), !hasPicture);
        if (hasPicture)
            QCOMPARE(box->iconPixmap().size(), QSize(30, 30));
        QCOMPARE(box->closeResult(), int(QMessageBox::No));
        // Building a box does not show it; that is left to the caller.
        QVERIFY(!box->isVisible());
        // The closer must hold this very box, not a second one. The cast only gives both sides the
        // same pointer type.
        QCOMPARE(closer->boxes.value(42), box.staticCast<QMessageBox>());
    }

    void checkBoxBelongsToTheBox()
    {
        // Becomes null by itself once the check box is destroyed, so it can be tested after the
        // box is gone.
        QPointer<QCheckBox> checkBox;
        {
            // The shared pointer ends with this inner block, and the closer used here does not
            // keep the box, so the block's end releases it.
            const auto box = MessageBoxBuilder::createMessageBoxWithCheckBox(nullptr, "Disconnect?",
                "Don't ask me again", QMessageBox::Yes | QMessageBox::No, 2, {}, {},
                QMessageBox::No, 0, QSharedPointer<NullEventMessageCloser>::create());
            QVERIFY(box->checkBox());
            QCOMPARE(box->checkBox()->text(), QString("Don't ask me again"));
            checkBox = box->checkBox();
        }
        // An object given to deleteLater goes away when its DeferredDelete event is handled. No
        // event loop runs here, so the events are sent by hand before the check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(checkBox.isNull());
    }

    // Two boxes share one closer under the ids 7 and 9. Both have just an Ok button, so a result
    // of Cancel can only be the close result they were built with.
    void closerClosesTheBoxOfItsMessageOnly()
    {
        const auto closer = QSharedPointer<KeepingCloser>::create();
        const auto first = MessageBoxBuilder::createMessageBox(
            nullptr, "first", QMessageBox::Ok, 3, {}, {}, QMessageBox::Cancel, 7, closer);
        const auto second = MessageBoxBuilder::createMessageBox(
            nullptr, "second", QMessageBox::Ok, 3, {}, {}, QMessageBox::Cancel, 9, closer);
        first->open();
        second->open();
        QSignalSpy finishedFirst(first.data(), &QDialog::finished);
        QSignalSpy finishedSecond(second.data(), &QDialog::finished);

        // No box has the id 8, so this call must leave both open; the counts below would show if
        // it had closed one.
        closer->closeMessageBox(8);
        closer->closeMessageBox(7);
        QCOMPARE(finishedFirst.count(), 1);
        // The signal carries the same number that result() returns, so listeners and callers agree
        // on how the box ended.
        QCOMPARE(finishedFirst.first().first().toInt(), int(QMessageBox::Cancel));
        QCOMPARE(first->result(), int(QMessageBox::Cancel));
        QVERIFY(!first->isVisible());
        QCOMPARE(finishedSecond.count(), 0);
        QVERIFY(second->isVisible());
        second->close();
    }

    // Abort is not a button of this box. Seeing it as the result proves that exec passed on the
    // close result.
    void execReturnsTheButtonOrTheCloseResult_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("expected");
        QTest::newRow("Ok pressed") << "ok" << int(QMessageBox::Ok);
        QTest::newRow("closed by its message while running") << "closer" << int(QMessageBox::Abort);
    }

    void execReturnsTheButtonOrTheCloseResult()
    {
        QFETCH(QString, action);
        QFETCH(int, expected);
        const auto closer = QSharedPointer<KeepingCloser>::create();
        // Has to come before exec, which does not return until the box has ended. Capturing by
        // reference is fine because the box is answered while this function is still waiting in
        // exec.
        whenBoxShown([&](KelvoranMessageBox *box) {
            if (action == "closer")
                closer->closeMessageBox(5);
            else
                answer(box, action);
        });
        const int result = MessageBoxBuilder::exec(nullptr, "The recovery process failed.",
            QMessageBox::Ok, 0, {}, {}, QMessageBox::Abort, 5, closer);
        QCOMPARE(result, expected);
    }

    // In the two rows that press a button the close result is the opposite button, so a mix-up of
    // the two would show. In the other rows the close result alone picks the action: No and Yes
    // run theirs, Cancel and NoButton run none.
    void askYesNoRunsTheMatchingAction_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("closeResult");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("ran");
        QTest::newRow("Yes") << "yes" << int(QMessageBox::No) << int(QMessageBox::Yes) << "yes";
        QTest::newRow("No") << "no" << int(QMessageBox::Yes) << int(QMessageBox::No) << "no";
        QTest::newRow("closed, reported as No")
            << "close" << int(QMessageBox::No) << int(QMessageBox::No) << "no";
        QTest::newRow("closed, reported as Yes")
            << "close" << int(QMessageBox::Yes) << int(QMessageBox::Yes) << "yes";
        QTest::newRow("closed, reported as Cancel")
            << "close" << int(QMessageBox::Cancel) << int(QMessageBox::Cancel) << "";
        QTest::newRow("closed, reported as no button")
            << "close" << int(QMessageBox::NoButton) << int(QMessageBox::NoButton) << "";
    }

    void askYesNoRunsTheMatchingAction()
    {
        QFETCH(QString, action);
        QFETCH(int, closeResult);
        QFETCH(int, expected);
        QFETCH(QString, ran);
        QStringList actions;
        // Registered first, because askYesNo blocks until the box has been answered.
        whenBoxShown([action](KelvoranMessageBox *box) { answer(box, action); });
        const int result = MessageBoxBuilder::askYesNo(
            nullptr, "Quit?", [&] { actions << "yes"; }, [&] { actions << "no"; }, closeResult, 2,
            {}, {}, 0, QSharedPointer<NullEventMessageCloser>::create());
        QCOMPARE(result, expected);
        // Comparing whole lists also catches an action that ran twice. An empty name must become
        // an empty list, since a list holding one empty string has size 1 and would not match.
        QCOMPARE(actions, ran.isEmpty() ? QStringList() : QStringList { ran });
    }

    // Only a press on the log button reports true; Ok and closing the box both report false, with
    // or without that button.
    void errorBoxReportsWhetherTheLogWasAskedFor_data()
    {
        QTest::addColumn<bool>("showLogButton");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("showLog");
        QTest::newRow("without log button, Ok") << false << "ok" << false;
        QTest::newRow("without log button, closed") << false << "close" << false;
        QTest::newRow("with log button, Ok") << true << "ok" << false;
        QTest::newRow("with log button, log asked for") << true << "log" << true;
        QTest::newRow("with log button, closed") << true << "close" << false;
    }

    void errorBoxReportsWhetherTheLogWasAskedFor()
    {
        QFETCH(bool, showLogButton);
        QFETCH(QString, action);
        QFETCH(bool, showLog);
        const auto closer = QSharedPointer<KeepingCloser>::create();
        // Collects each call, so the final comparison covers the id, the flag and the number of
        // calls at once.
        QList<QPair<quint64, bool>> calls;
        MessageBoxBuilder::openErrorBox(
            nullptr, "Connection failed", "See the log for more details.", "Kelvoran error",
            showLogButton, 31,
            [&](quint64 id, bool log) {
                calls.append({ id, log });
            },
            closer);

        // Not modal: the call has returned and the box is up.
        const auto box = closer->boxes.value(31).objectCast<KelvoranMessageBox>();
        // objectCast gives null if the closer has no box 31 or one of another class, so this check
        // has to come before the first use of box.
        QVERIFY(box && box->isVisible());
        // Ok is present in both cases and the log button adds the second: 2 with it, 1 without.
        QCOMPARE(box->buttons().size(), showLogButton ? 2 : 1);
        QVERIFY(box->button(QMessageBox::Ok));
        QCOMPARE(buttonWithText(box.data(), "Show debugging log") != nullptr, showLogButton);
        QVERIFY(!box->iconPixmap().isNull());
        answer(box.data(), action);
        // Exactly one call is expected. Pressing the log button in the box with id 31 gives the
        // single pair 31 and true.
        QCOMPARE(calls, (QList<QPair<quint64, bool>> { { 31, showLog } }));
    }

    void errorBoxWithoutCallbackFailsInTheCaller()
    {
        // Not later in the event loop, where the exception would end the program.
        const auto closer = QSharedPointer<KeepingCloser>::create();
        // The empty braces before closer stand for a std::function without a target, and that is
        // what raises bad_function_call.
        QVERIFY_EXCEPTION_THROWN(MessageBoxBuilder::openErrorBox(
                                     nullptr, "Connection failed", {}, {}, true, 3, {}, closer),
            std::bad_function_call);
        // The exception must come before the box is handed to the closer or shown, so the failed
        // call leaves nothing behind.
        QVERIFY(closer->boxes.isEmpty());
        QVERIFY(!kelvoran::test::shownBox());
    }

    // Opens one error box with a closer that stores it and one with a closer that does not, then
    // checks which of them outlives the handling of deferred deletes. An error box that nobody
    // holds is meant to go.
    void boxesLiveAsLongAsTheirHolders()
    {
        const auto keeping = QSharedPointer<KeepingCloser>::create();
        MessageBoxBuilder::openErrorBox(
            nullptr, "kept", {}, {}, false, 1, [](quint64, bool) {}, keeping);
        MessageBoxBuilder::openErrorBox(
            nullptr, "not kept", {}, {}, false, 2, [](quint64, bool) {},
            QSharedPointer<NullEventMessageCloser>::create());
        // A QPointer watches the box without keeping it alive, unlike a copy of the shared
        // pointer.
        QPointer<QMessageBox> kept = keeping->boxes.value(1).data();
        QPointer<QMessageBox> notKept;
        // No closer holds the second box, so it has to be found among the top-level widgets by its
        // text.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (box && box->text() == "not kept")
                notKept = box;
        }
        // The box must still exist at this point. Its deletion is pending and takes effect only
        // with the events sent next; without this check the null test below would also pass for a
        // box that was never found.
        QVERIFY(notKept);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(notKept.isNull());
        QVERIFY(!kept.isNull());
        // Drops the last holder of the kept box, which now goes the same way as the other one.
        keeping->boxes.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(kept.isNull());
    }

    void boxDeletedWithItsParentIsNotDeletedAgain()
    {
        auto parent = std::make_unique<QWidget>();
        auto box = MessageBoxBuilder::createMessageBox(parent.get(), "child", QMessageBox::Ok, 1,
            {}, {}, QMessageBox::Ok, 0, QSharedPointer<NullEventMessageCloser>::create());
        // Destroys the box as a child of the widget while the shared pointer still refers to it.
        parent.reset();
        // Releasing the pointer now must not delete the box a second time. There is nothing to
        // compare; the test passes by reaching its end, and the events sent next bring out a
        // delete that was merely put off.
        box.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

KELVORAN_TEST_MAIN(TestMessageBoxes)
#include "tst_messageboxes.moc"
