#pragma once

#include "TestTime.h"
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <functional>

namespace kelvoran::test {

// Runs action on the modal dialog of the type once it is shown and exposed,
// from inside its modal run. The action must end the dialog, or the run
// that opened it would wait for ever.
template<typename Dialog> void whenModalShown(const std::function<void(Dialog *)> &action)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(kelvoran::test::scaled(20));
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()
            || !QTest::qWaitForWindowExposed(dialog, kelvoran::test::scaled(5000)))
            return;
        timer->stop();
        timer->deleteLater();
        action(dialog);
    });
    timer->start();
}

} // namespace kelvoran::test
