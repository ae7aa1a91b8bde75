#include "shell/QmlQuickView.h"

#include <QEvent>

QSize QmlQuickView::size() const
{
    return geometry().size();
}

bool QmlQuickView::event(QEvent *event)
{
    // QQuickWindow hands this flag to its QQuickCloseEvent and takes it back.
    if (event->type() == QEvent::Close)
        event->setAccepted(false);
    return QQuickView::event(event);
}
