#pragma once

#include "LogCapture.h"
#include "TestTime.h"

#include "gui/RefusingNetworkAccessManagerFactory.h"
#include "shell/QmlMainModel.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScopedPointer>
#include <QTest>

namespace kelvoran::test {

// One screen document in a real window, as the main window shows it: the
// main model as "qmlMainModel", network loads refused, 367 x 558. Every QML
// warning of the engine or the log is kept for the test to check.
class ScreenDocumentView {
public:
    ScreenDocumentView(QmlMainModel *mainModel, const QString &document)
    {
        view.engine()->setNetworkAccessManagerFactory(&networkFactory);
        QObject::connect(
            view.engine(), &QQmlEngine::warnings, [this](const QList<QQmlError> &errors) {
                for (const QQmlError &error : errors)
                    engineWarnings << error.toString();
            });
        view.rootContext()->setContextProperty(QStringLiteral("qmlMainModel"), mainModel);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(367, 558);
        view.setTitle(QStringLiteral("Kelvoran"));
        view.setSource(QUrl(document));
        for (const QQmlError &error : view.errors())
            engineWarnings << error.toString();
    }

    bool show()
    {
        view.show();
        return QTest::qWaitForWindowExposed(&view, kelvoran::test::scaled(5000))
            && QTest::qWaitFor(
                [this] { return view.rootObject() && view.rootObject()->width() > 0; },
                kelvoran::test::scaled(5000));
    }

    QQuickItem *root() const { return view.rootObject(); }
    QQuickItem *item(const QString &name) const
    {
        return root() ? root()->findChild<QQuickItem *>(name) : nullptr;
    }
    // Warnings of the engine and warning lines of the log, so far.
    QStringList warnings() const { return engineWarnings + log.lines(QtWarningMsg); }

    LogCapture log { LogCapture::Forwarding::On };
    RefusingNetworkAccessManagerFactory networkFactory;
    QStringList engineWarnings;
    QQuickView view;
};

} // namespace kelvoran::test
