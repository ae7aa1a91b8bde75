#pragma once

#include <QWidget>

// A widget that, while blocking, keeps presses, releases, moves and wheel
// turns from reaching its parent, for instance over a form that must not be
// used for the moment. Double clicks are handled as usual. It blocks from
// the start.
class MouseEventBlockingWidget : public QWidget {
    Q_OBJECT

public:
    explicit MouseEventBlockingWidget(
        QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    bool isBlocking() const { return m_blocking; }
    void setBlocking(bool blocking) { m_blocking = blocking; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    bool m_blocking = true;
};
