/*
 * Paints the widget through its style, with an option filled from the widget's current state, so
 * that style sheet rules for it take effect.
 */
#include "gui/GrayBackgroundWidget.h"

#include <QPainter>
#include <QStyleOption>

GrayBackgroundWidget::GrayBackgroundWidget(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
}

void GrayBackgroundWidget::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
