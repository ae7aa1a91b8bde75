#include "TestMain.h"

#include "MessageBoxTestTools.h"
#include "app/MessageBoxKelvoran.h"
#include "app/NullEventMessageCloser.h"
#include "gui/MessageBoxBuilder.h"

#include <QProcess>
#include <QPushButton>
#include <QWindow>
#include <X11/Xlib.h>

using kelvoran::test::whenBoxShown;

namespace {

// What a window manager sends when the user closes a window from its frame.
void closeFromFrame(QWidget *window)
{
    Display *display = XOpenDisplay(nullptr);
    QVERIFY(display);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(window->winId());
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, Window(window->winId()), False, NoEventMask, &event);
    XCloseDisplay(display);
}

// A real pointer click through the X server on the middle of the button.
void clickWithMouse(QAbstractButton *button)
{
    const QPoint centre = button->mapToGlobal(button->rect().center());
    QCOMPARE(QProcess::execute("xdotool",
                 { "mousemove", "--sync", QString::number(centre.x()), QString::number(centre.y()),
                     "click", "1" }),
        0);
}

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
        whenBoxShown([](KelvoranMessageBox *box) { closeFromFrame(box); }, exposed);
        const int result = MessageBoxBuilder::askYesNo(
            nullptr, "Quit Kelvoran?", [&] { actions << "yes"; }, [&] { actions << "no"; },
            closeResult, 2, {}, {}, 0, QSharedPointer<NullEventMessageCloser>::create());
        QCOMPARE(result, closeResult);
        QCOMPARE(actions, ran.isEmpty() ? QStringList() : QStringList { ran });
    }

    void questionAnsweredWithTheMouse()
    {
        QStringList actions;
        whenBoxShown([](KelvoranMessageBox *box) { clickWithMouse(box->button(QMessageBox::Yes)); },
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
        QVERIFY(QTest::qWaitForWindowExposed(box.data()));
        QSignalSpy finished(box.data(), &QDialog::finished);
        closeFromFrame(box.data());
        QVERIFY(finished.wait());
        QCOMPARE(finished.first().first().toInt(), int(QMessageBox::Ok));
        QCOMPARE(showLog, QList<bool> { false });
    }
};

KELVORAN_TEST_MAIN(TestMessageBoxFrame)
#include "tst_messageboxframe.moc"
