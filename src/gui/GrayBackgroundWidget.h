#pragma once

#include <QWidget>

// A plain widget that draws the background, border or image a style sheet
// gives it, which a bare QWidget subclass does not.
class GrayBackgroundWidget : public QWidget {
    Q_OBJECT

public:
    explicit GrayBackgroundWidget(
        QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

protected:
    void paintEvent(QPaintEvent *event) override;
};
