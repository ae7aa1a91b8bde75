#pragma once

#include <QMessageBox>
#include <QSharedPointer>
#include <QtGlobal>

// Keeps the message boxes raised for backend messages, so that a box can be
// closed again when the backend withdraws its message (by the message id).
class EventMessageCloser {
public:
    virtual ~EventMessageCloser() = default;
    virtual void registerMessageBox(quint64 messageId, const QSharedPointer<QMessageBox> &box) = 0;
    virtual void closeMessageBox(quint64 messageId) = 0;
};
