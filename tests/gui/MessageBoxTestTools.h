#pragma once

#include "TestTime.h"
#include "gui/EventMessageCloser.h"
#include "gui/KelvoranMessageBox.h"

#include <QApplication>
#include <QHash>
#include <QTimer>
#include <functional>

namespace kelvoran::test {

// A closer that keeps its boxes by message id, as a main window does.
class KeepingCloser : public EventMessageCloser {
public:
    void registerMessageBox(quint64 messageId, const QSharedPointer<QMessageBox> &box) override
    {
        boxes.insert(messageId, box);
    }
    void closeMessageBox(quint64 messageId) override
    {
        const QSharedPointer<QMessageBox> box = boxes.take(messageId);
        if (box)
            box->close();
    }

    QHash<quint64, QSharedPointer<QMessageBox>> boxes;
};

inline KelvoranMessageBox *shownBox()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<KelvoranMessageBox *>(widget);
        if (box && box->isVisible())
            return box;
    }
    return nullptr;
}

// Runs the action on the first box that is shown (for instance inside a modal
// run that has not returned yet), polling the event loop until there is one.
inline void whenBoxShown(const std::function<void(KelvoranMessageBox *)> &action,
    const std::function<bool(KelvoranMessageBox *)> &ready = {})
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(kelvoran::test::scaled(10));
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action, ready] {
        KelvoranMessageBox *box = shownBox();
        if (!box || (ready && !ready(box)))
            return;
        timer->stop();
        timer->deleteLater();
        action(box);
    });
    timer->start();
}

} // namespace kelvoran::test
