#include "gui/MouseEventBlockingWidget.h"

#include <QMouseEvent>
#include <QWheelEvent>

MouseEventBlockingWidget::MouseEventBlockingWidget(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
}

// An accepted event stops here; an ignored one travels on to the parent.
void MouseEventBlockingWidget::mousePressEvent(QMouseEvent *event)
{
    event->setAccepted(m_blocking);
}

void MouseEventBlockingWidget::mouseReleaseEvent(QMouseEvent *event)
{
    event->setAccepted(m_blocking);
}

void MouseEventBlockingWidget::mouseMoveEvent(QMouseEvent *event)
{
    event->setAccepted(m_blocking);
}

void MouseEventBlockingWidget::wheelEvent(QWheelEvent *event)
{
    event->setAccepted(m_blocking);
}
