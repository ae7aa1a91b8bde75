#pragma once

#include "gui/EventMessageCloser.h"

// For boxes that belong to no backend message: keeps nothing, closes nothing.
class NullEventMessageCloser : public EventMessageCloser {
public:
    void registerMessageBox(quint64 messageId, const QSharedPointer<QMessageBox> &box) override;
    void closeMessageBox(quint64 messageId) override;
};
