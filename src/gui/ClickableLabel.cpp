/*
 * Emits clicked() on the press itself, for whichever mouse button, without waiting for the
 * release.
 */
#include "gui/ClickableLabel.h"

ClickableLabel::ClickableLabel(QWidget *parent, Qt::WindowFlags flags) : QLabel(parent, flags)
{
    setTextFormat(Qt::PlainText);
}

void ClickableLabel::mousePressEvent(QMouseEvent *)
{
    emit clicked();
}
