#pragma once

#include "gui/EventMessageCloser.h"

#include <QHash>
#include <QMessageBox>
#include <QSharedPointer>

// Keeps a window's open message boxes by message id, one per id. The table's
// reference is the one that keeps a non-modal box alive: a box is released
// when its entry is replaced or closed.
class EventMessageCloserImpl : public EventMessageCloser {
public:
    void registerMessageBox(quint64 messageId, const QSharedPointer<QMessageBox> &box) override;
    // An id that is not (or no longer) kept does nothing.
    void closeMessageBox(quint64 messageId) override;

private:
    QHash<quint64, QSharedPointer<QMessageBox>> m_boxes;
};
