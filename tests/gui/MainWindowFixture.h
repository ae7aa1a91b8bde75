#pragma once

#include "RecordingPeers.h"
#include "TestTime.h"

#include "NullOsAbstraction.h"
#include "OfflineWebClients.h"
#include "gui/IconFontLoader.h"
#include "settings/UserStatistics.h"
#include "shell/QmlMainWindow.h"
#include "shell/QmlMainWindowController.h"

#include <QScopedPointer>
#include <QTest>

namespace kelvoran::test {

// A main window on a recording backend, as the GUI run mode builds one.
struct MainWindowFixture {
    explicit MainWindowFixture(const QString &versionText = QStringLiteral("v1.2.3"))
        : window(new QmlMainWindow(&os, &statistics, &backend, &web.apiClient, &web.versionClient,
            QStringLiteral("https://support.example/whatsmyip"),
            QStringLiteral("https://support.example/password"), versionText))
    {
        // The tests show one screen document at a time in a view of their
        // own; the window's own view would bind a second set of screens to
        // the same models.
        window->view().setSource(QUrl());
    }
    MainWindowFixture(const MainWindowFixture &) = delete;
    MainWindowFixture &operator=(const MainWindowFixture &) = delete;

    QmlMainWindowController &controller() const { return *window->controller(); }

    NullOsAbstraction os;
    UserStatistics::Map statistics;
    RecordingBackend backend;
    OfflineWebClients web;
    QScopedPointer<QmlMainWindow> window;
};

// The main window shown as the run mode shows it, at its default size.
struct ShownMainWindow : MainWindowFixture {
    ShownMainWindow()
    {
        // The fixture empties the view for the tests of single documents.
        window->view().setSource(QUrl(QStringLiteral("qrc:qml/main.qml")));
        window->show();
        shown = QTest::qWaitForWindowExposed(&window->view(), kelvoran::test::scaled(5000));
    }
    IconFontLoader fonts;
    bool shown = false;
};

} // namespace kelvoran::test
