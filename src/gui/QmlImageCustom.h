#pragma once

#include <QPixmap>
#include <QQuickPaintedItem>

// Draws a picture scaled into the item, aspect ratio kept, centred: the
// screens show the white-label logo with it.
class QmlImageCustom : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QPixmap image READ image WRITE setImage NOTIFY imageChanged)

public:
    explicit QmlImageCustom(QQuickItem *parent = nullptr);

    QPixmap image() const { return m_image; }
    Q_INVOKABLE void setImage(const QPixmap &image);

    void paint(QPainter *painter) override;

signals:
    void imageChanged();

private:
    QPixmap m_image;
};
