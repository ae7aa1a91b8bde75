#pragma once

#include "model/ServerSiteDetails.h"

#include <QSharedPointer>
#include <QString>
#include <QTimer>

class ConnectionParameters;
class QmlGuiLoadingModel;
class VpnStartupProgress;

// Turns the start-up's progress messages into the loading screen's steps,
// keeps the site of the attempt and raises the warning when a step takes long.
class QmlGuiLoadingModelHelper {
public:
    static constexpr int defaultWarningIntervalMs = 5000;

    explicit QmlGuiLoadingModelHelper(QmlGuiLoadingModel *model);
    ~QmlGuiLoadingModelHelper();
    QmlGuiLoadingModelHelper(const QmlGuiLoadingModelHelper &) = delete;
    QmlGuiLoadingModelHelper &operator=(const QmlGuiLoadingModelHelper &) = delete;

    void vpnStartupProgress(const VpnStartupProgress &message);
    void showConnectingServer(const QSharedPointer<ConnectionParameters> &parameters);
    // Hides the warning and waits anew for a step with a text that is not blank.
    void armTimeoutWarning(const QString &text);
    // A finished step or a screen left behind warns of nothing any more.
    void stopTimeoutWarning();
    // Writes the favourite of the attempt's site; the model's flag is the screen's.
    void setFavorite(bool favorite);

    void setWarningIntervalMs(int milliseconds) { m_warningIntervalMs = milliseconds; }

private:
    QmlGuiLoadingModel *m_model;
    QTimer m_timer;
    int m_warningIntervalMs = defaultWarningIntervalMs;
    ServerSiteDetails m_serverSite;
};
