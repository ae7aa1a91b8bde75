#pragma once

#include "TestTime.h"
#include "gui/IconFontLoader.h"
#include "shell/QmlMainModel.h"
#include "shell/QmlMainWindow.h"
#include "shell/QmlMainWindowController.h"

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

namespace kelvoran::test {

// A screen document shown in a real window, bound to the main model of a main
// window's controller, as the main window shows it.
struct ShownScreen {
    static constexpr int width = 360;
    static constexpr int height = 640;

    // window: the main window whose controller the document shows; it outlives this.
    ShownScreen(QmlMainWindow &window, const QString &document) : window(window)
    {
        IconFontLoader fonts;
        view.rootContext()->setContextProperty(
            QStringLiteral("qmlMainModel"), window.controller()->mainModel().data());
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(width, height);
        view.setSource(QUrl(document));
        view.show();
    }

    ShownScreen(const ShownScreen &) = delete;
    ShownScreen &operator=(const ShownScreen &) = delete;

    bool isShown() { return QTest::qWaitForWindowExposed(&view, kelvoran::test::scaled(5000)); }
    QQuickItem *root() const { return view.rootObject(); }
    // Items that a repeater made hang in the item tree only.
    QQuickItem *item(const QString &name) const
    {
        QList<QQuickItem *> pending;
        if (root())
            pending << root();
        while (!pending.isEmpty()) {
            QQuickItem *next = pending.takeFirst();
            if (next->objectName() == name)
                return next;
            pending << next->childItems();
        }
        return root() ? root()->findChild<QQuickItem *>(name) : nullptr;
    }
    QObject *object(const QString &name) const
    {
        if (QQuickItem *found = item(name))
            return found;
        return root() ? root()->findChild<QObject *>(name) : nullptr;
    }

    QmlMainWindow &window;
    QQuickView view;
};

} // namespace kelvoran::test
