#include "shell/EventMessageCloserImpl.h"

void EventMessageCloserImpl::registerMessageBox(
    quint64 messageId, const QSharedPointer<QMessageBox> &box)
{
    m_boxes.insert(messageId, box);
}

void EventMessageCloserImpl::closeMessageBox(quint64 messageId)
{
    // Out of the table before closing: the box's finish may send a dismissal
    // whose echo comes back here before close() returns.
    const QSharedPointer<QMessageBox> box = m_boxes.take(messageId);
    if (box)
        box->close();
}
