#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QQuickItem>
#include <QUrl>

namespace kelvoran::test {

// Stands in for the desktop's URL handler.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

// A point of the text item where the link is, in global coordinates.
inline QPoint linkPosition(QQuickItem *text, const QString &link)
{
    for (int y = 1; y < int(text->height()); y += 2)
        for (int x = 1; x < int(text->width()); x += 2) {
            QString found;
            QMetaObject::invokeMethod(
                text, "linkAt", Q_RETURN_ARG(QString, found), Q_ARG(qreal, x), Q_ARG(qreal, y));
            if (found == link)
                return text->mapToGlobal(QPointF(x + 1, y)).toPoint();
        }
    return QPoint();
}

} // namespace kelvoran::test
