#pragma once

#include "lab/EngineLab.h"

#include "NullOsAbstraction.h"
#include "OfflineWebClients.h"
#include "settings/UserStatistics.h"
#include "shell/QmlMainWindow.h"
#include "shell/QmlMainWindowController.h"

#include <QScopedPointer>
#include <QSharedPointer>

namespace kelvoran::test {

// The main window as the GUI run mode builds it, on the engine's transport.
struct LabWindow {
    explicit LabWindow(EngineLab &engine)
        : window(new QmlMainWindow(&os, &statistics, &engine.backend(), &web.apiClient,
            &web.versionClient, QStringLiteral("https://support.lab.example/whatsmyip"),
            QStringLiteral("https://support.lab.example/password"), QStringLiteral("v1.2.3")))
    {
        // The tests show one screen document at a time in a view of their own.
        window->view().setSource(QUrl());
        // The engine lives shorter than the window.
        engine.addFrontend(QSharedPointer<VpnFrontend>(window.data(), [](VpnFrontend *) {}));
    }

    QmlMainWindowController &controller() const { return *window->controller(); }

    NullOsAbstraction os;
    UserStatistics::Map statistics;
    OfflineWebClients web;
    QScopedPointer<QmlMainWindow> window;
};

} // namespace kelvoran::test
