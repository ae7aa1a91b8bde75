#pragma once

#include <QQuickView>

// The main window's visible part. The window system's close request only
// emits closing(): nothing accepts it, so the view is never closed or
// destroyed by it; the run mode decides what a close means.
class QmlQuickView : public QQuickView {
    Q_OBJECT

public:
    using QQuickView::QQuickView;

    QSize size() const override;

protected:
    bool event(QEvent *event) override;
};
