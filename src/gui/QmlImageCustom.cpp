/*
 * Keeps the original picture and rescales it at every paint, so quality is not lost when the item
 * is resized repeatedly.
 */
#include "gui/QmlImageCustom.h"

#include <QPainter>
#include <QtMath>

QmlImageCustom::QmlImageCustom(QQuickItem *parent) : QQuickPaintedItem(parent) { }

void QmlImageCustom::setImage(const QPixmap &image)
{
    m_image = image;
    // Only schedules a repaint; paint() runs later with the picture stored here.
    update();
}

void QmlImageCustom::paint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    const QRectF bounds = boundingRect();
    const QPixmap scaled = m_image.scaled(QSize(int(bounds.width()), int(bounds.height())),
        Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QRect rect = scaled.rect();
    // The division is in integers: a 51-pixel-wide picture in a 100-wide item has right() 50,
    // giving x = 50 - 25 = 25.
    const qreal x = bounds.x() + 0.5 * bounds.width() - (rect.left() + rect.right()) / 2;
    const qreal y = bounds.y() + 0.5 * bounds.height() - (rect.top() + rect.bottom()) / 2;
    // Whole pixels: a half-pixel offset would cut the last row or column.
    painter->drawPixmap(int(qMax<qreal>(x, 0)), int(qMax<qreal>(y, 0)), scaled);
}
