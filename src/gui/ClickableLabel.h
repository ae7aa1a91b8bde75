#pragma once

#include <QLabel>

// A label that reports a press as clicked(). Its text is always shown as
// plain text, so markup in it is never interpreted.
class ClickableLabel : public QLabel {
    Q_OBJECT

public:
    explicit ClickableLabel(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
