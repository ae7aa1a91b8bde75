#pragma once

#include "TestTime.h"
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>

namespace kelvoran::test {

// What became of one modal dialog driven by whenModalShown.
struct ModalRun {
    QString name;
    // The dialog acted on, null before.
    QPointer<QWidget> dialog;
    bool acted = false;
    // Why the dialog was not driven to its end; empty while nothing failed.
    QString failure;

    // Empty once the dialog was acted on and closed; what it waits for or
    // what went wrong otherwise.
    QString outcome() const
    {
        if (!failure.isEmpty())
            return failure;
        if (!acted)
            return name + " was not shown";
        if (dialog && dialog->isVisible())
            return name + " is still open";
        return {};
    }
};

// Passes once the dialog of the run was acted on and has closed: at once,
// for a dialog whose modal run has returned; within the run's own bounds, for
// one opened through the X server.
#define KELVORAN_VERIFY_CLOSED(run)                                                                \
    QVERIFY2((run)->outcome().isEmpty(), qPrintable((run)->outcome()))
#define KELVORAN_TRY_VERIFY_CLOSED(run)                                                            \
    QTRY_VERIFY2_WITH_TIMEOUT((run)->outcome().isEmpty(), qPrintable((run)->outcome()), 45000)

// Ends whatever modal widget is shown, so that the run that opened it returns.
inline void endModal(QWidget *modal)
{
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->reject();
    else if (modal)
        modal->close();
}

// Polls for the modal widget that matches; see whenModalShown.
inline std::shared_ptr<const ModalRun> driveModal(const QString &name,
    const std::function<bool(QWidget *)> &matches, const std::function<void(QWidget *)> &action)
{
    auto run = std::make_shared<ModalRun>();
    run->name = name;
    // Bounds on a loaded machine running sanitized programs, far below the
    // test function's own time-out.
    const int showBound = scaled(30000);
    const int closeBound = scaled(10000);
    // The run belongs to the test function and row that asked for it: one
    // that ended early must not fail the next.
    const QByteArray function = QTest::currentTestFunction();
    const QByteArray row = QTest::currentDataTag();
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto *timer = new QTimer(qApp);
    timer->setInterval(scaled(20));
    const auto finish = [run, timer](const QString &failure) {
        timer->stop();
        timer->deleteLater();
        run->failure = failure;
        if (!failure.isEmpty())
            QTest::qFail(qPrintable(failure), __FILE__, __LINE__);
    };
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        if (function != QTest::currentTestFunction() || row != QTest::currentDataTag()) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (!run->acted) {
            if (modal && matches(modal) && modal->isVisible() && modal->windowHandle()
                && modal->windowHandle()->isExposed()) {
                // Stopped while the action runs: it may open a modal run of
                // its own, in which this timer would fire again.
                timer->stop();
                run->acted = true;
                run->dialog = modal;
                action(modal);
                clock->restart();
                timer->start();
            } else if (clock->hasExpired(showBound)) {
                finish(name + " was not shown within " + QString::number(showBound) + " ms"
                    + (modal ? QString("; the modal ") + modal->metaObject()->className()
                                + " shown instead is closed"
                             : QString()));
                endModal(modal);
            }
            return;
        }
        if (!run->dialog || !run->dialog->isVisible()) {
            finish({});
        } else if (clock->hasExpired(closeBound)) {
            finish(name + " stayed open " + QString::number(closeBound)
                + " ms after the test's action, and is closed");
            endModal(run->dialog);
        }
    });
    timer->start();
    return run;
}

// Runs action on the modal dialog of the type once it is shown, exposed and
// the active modal widget, from inside its modal run. The action must end
// the dialog. A dialog that is not shown, or stays open after the action,
// within a bound, fails the test naming it and is ended, so that the run
// that opened it returns rather than wait for the test's time-out. The run's
// record tells whether the dialog closed (KELVORAN_VERIFY_CLOSED).
template<typename Dialog>
std::shared_ptr<const ModalRun> whenModalShown(const std::function<void(Dialog *)> &action)
{
    return driveModal(
        Dialog::staticMetaObject.className(),
        [](QWidget *modal) { return qobject_cast<Dialog *>(modal) != nullptr; },
        [action](QWidget *modal) { action(qobject_cast<Dialog *>(modal)); });
}

} // namespace kelvoran::test
