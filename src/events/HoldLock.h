#pragma once

#include <QObject>

class Hold;

// One handler's lock on a Hold. Each lock is released or aborted once;
// further calls only log. It is a child of its hold and dies with it.
class HoldLock : public QObject {
    Q_OBJECT

public:
    explicit HoldLock(Hold *hold);

    virtual Hold *hold() const;

public slots:
    void abort();
    void release();

private:
    bool m_active = true;
};
