#pragma once

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <functional>

// Runs action once the application's active modal window is a T (and, on a
// real display, exposed), from inside that window's modal run: the dialog
// tests answer the entry dialogs, choosers and message boxes this way.
template<typename T> void whenModalShown(const std::function<void(T *)> &action)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        auto *window = qobject_cast<T *>(QApplication::activeModalWidget());
        if (window && QTest::qWaitForWindowExposed(window)) {
            timer->stop();
            timer->deleteLater();
            action(window);
        }
    });
    timer->start();
}
