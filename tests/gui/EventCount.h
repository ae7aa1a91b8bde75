#pragma once

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>

namespace kelvoran::test {

// Counts the events of one type that reach an object (a window): a click or
// a key sent through X has been handled once its release has arrived.
class EventCount : public QObject {
public:
    EventCount(QObject *target, QEvent::Type type) : m_type(type)
    {
        target->installEventFilter(this);
    }

    int count() const { return m_count; }
    // Since the last one arrived; invalid before the first.
    const QElapsedTimer &sinceLast() const { return m_last; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type) {
            ++m_count;
            m_last.start();
        }
        return false;
    }

private:
    const QEvent::Type m_type;
    int m_count = 0;
    QElapsedTimer m_last;
};

} // namespace kelvoran::test
