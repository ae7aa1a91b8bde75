#pragma once

#include <QObject>

class Remote;

// One handler's hold on a Remote. Each lock is released or aborted once;
// further calls only log. It is a child of its remote and dies with it.
class RemoteLock : public QObject {
    Q_OBJECT

public:
    explicit RemoteLock(Remote *remote);

    virtual Remote *remote() const;

public slots:
    void abort();
    void release();

private:
    bool m_active = true;
};
