/*
 * Repeats the closing and answering of message boxes with real X11 windows: XDriver closes a box
 * from its window frame or clicks a button in it. Such input needs a window that is on screen, so
 * each test waits for exposure first, through the exposed predicate for blocking questions and
 * through qWaitForWindowExposed for the error box.
 */
#include "TestMain.h"
#include "TestTime.h"

#include "MessageBoxTestTools.h"
#include "gui/MessageBoxBuilder.h"
#include "gui/MessageBoxKelvoran.h"
#include "gui/NullEventMessageCloser.h"

#include "XDriver.h"

#include <QPushButton>
#include <QWindow>

using kelvoran::test::whenBoxShown;
using kelvoran::test::XDriver;

namespace {

// windowHandle() is null until the widget has a native window, so it is tested before it is used.
bool exposed(KelvoranMessageBox *box)
{
    return box->windowHandle() && box->windowHandle()->isExposed();
}

} // namespace

class TestMessageBoxFrame : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Window ids and frames of the X server exist only on this platform; on another one the
        // tests stop here.
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        MessageBoxFactory::setInstance(QSharedPointer<MessageBoxKelvoran>::create());
    }

    void questionClosedFromTheFrame_data()
    {
        QTest::addColumn<int>("closeResult");
        QTest::addColumn<QString>("ran");
        QTest::newRow("reported as No runs the No action") << int(QMessageBox::No) << "no";
        QTest::newRow("reported as Cancel runs neither") << int(QMessageBox::Cancel) << "";
    }

    void questionClosedFromTheFrame()
    {
        QFETCH(int, closeResult);
        QFETCH(QString, ran);
        QStringList actions;
        // Passing exposed delays the callback until the window is really on screen, not just
        // marked visible.
        whenBoxShown(
            [](KelvoranMessageBox *box) { XDriver::closeFromFrame(box->winId()); }, exposed);
        const int result = MessageBoxBuilder::askYesNo(
            nullptr, "Quit Kelvoran?", [&] { actions << "yes"; }, [&] { actions << "no"; },
            closeResult, 2, {}, {}, 0, QSharedPointer<NullEventMessageCloser>::create());
        QCOMPARE(result, closeResult);
        QCOMPARE(actions, ran.isEmpty() ? QStringList() : QStringList { ran });
    }

    void questionAnsweredWithTheMouse()
    {
        QStringList actions;
        whenBoxShown([](KelvoranMessageBox *box) { XDriver::click(box->button(QMessageBox::Yes)); },
            exposed);
        const int result = MessageBoxBuilder::askYesNo(
            nullptr, "Quit Kelvoran?", [&] { actions << "yes"; }, [&] { actions << "no"; },
            QMessageBox::No, 2, {}, {}, 0, QSharedPointer<NullEventMessageCloser>::create());
        QCOMPARE(result, int(QMessageBox::Yes));
        QCOMPARE(actions, QStringList { "yes" });
    }

    void errorBoxClosedFromTheFrameReportsOk()
    {
        const auto closer = QSharedPointer<kelvoran::test::KeepingCloser>::create();
        QList<bool> showLog;
        MessageBoxBuilder::openErrorBox(
            nullptr, "Connection failed", {}, {}, true, 12,
            [&](quint64, bool log) { showLog.append(log); }, closer);
        const auto box = closer->boxes.value(12).objectCast<KelvoranMessageBox>();
        QVERIFY(QTest::qWaitForWindowExposed(box.data(), kelvoran::test::scaled(5000)));
        // Set up before the close, so that the signal cannot be missed.
        QSignalSpy finished(box.data(), &QDialog::finished);
        QVERIFY(XDriver::closeFromFrame(box->winId()));
        QVERIFY(finished.wait(kelvoran::test::scaled(5000)));
        // Closing from the frame counts as Ok, and the flag stays false although the box has a log
        // button.
        QCOMPARE(finished.first().first().toInt(), int(QMessageBox::Ok));
        QCOMPARE(showLog, QList<bool> { false });
    }
};

KELVORAN_TEST_MAIN(TestMessageBoxFrame)
#include "tst_messageboxframe.moc"
