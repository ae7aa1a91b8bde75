#pragma once

#include "ConfigDirectory.h"
#include "RecordingPeers.h"
#include "TestTime.h"
#include "messaging/DisconnectedState.h"
#include "messaging/VpnFrontendDispatcher.h"
#include "model/ServerSiteDetailsLists.h"
#include "serverlist/ServerSiteBuilders.h"
#include "settings/BackendSettings.h"

#include <QCoreApplication>
#include <QMenu>
#include <QTimer>
#include <functional>
#include <sys/resource.h>

namespace kelvoran::test {

// A site of the provider's lists, located by the country table.
inline KelvoranServerSite listedSite(const QString &countryCode, const QString &city)
{
    BackendSettings settings;
    const QDir files(ConfigDirectory::fixturePath(QStringLiteral("site-record-config")));
    return buildWireGuardSite(countryCode, city, files, settings, 0);
}

inline ServerSiteDetails siteDetails(const QString &countryCode, const QString &city)
{
    return toServerSiteDetails(listedSite(countryCode, city));
}

// The global position of a menu entry's middle, by its text; a null point
// when the menu has no such entry.
inline QPoint entryCentre(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return menu->mapToGlobal(menu->actionGeometry(action).center());
    }
    return {};
}

// Runs the action inside QCoreApplication::exec and returns the exit code:
// that of QCoreApplication::exit when the action called it, or did so by
// fallbackMs after it returned, else -1.
inline int exitCodeOf(const std::function<void()> &action, int fallbackMs = 100)
{
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    QTimer::singleShot(0, [&] {
        action();
        // Started only now: it would end the nested loops the action runs.
        fallback.start(kelvoran::test::scaled(fallbackMs));
    });
    return QCoreApplication::exec();
}

// How a backend answers the commands that end an attempt: "soon" sends the
// disconnected state through the dispatcher shortly after, "at once" inside
// the command, "never" not at all.
inline void answerStops(
    RecordingBackend &backend, VpnFrontendDispatcher &dispatcher, const QString &how)
{
    backend.onCommand = [&dispatcher, how](const QString &text) {
        if (how == "never" || (text != "stopVpn" && text != "abortConnection"))
            return;
        const auto answer = [&dispatcher] { send(dispatcher, "disconnected"); };
        if (how == "at once")
            answer();
        else
            QTimer::singleShot(kelvoran::test::scaled(50), answer);
    };
}

// The process's CPU time in seconds, user and system.
inline double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace kelvoran::test
