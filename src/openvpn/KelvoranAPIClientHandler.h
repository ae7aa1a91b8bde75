#pragma once

#include "events/NullHandler.h"
#include "events/OpenVpnStateNullHandler.h"

#include <QObject>
#include <QTimer>

class KelvoranAPIClient;

// Keeps the account and configuration fresh while a tunnel is up: a query at
// each CONNECTED, then one per interval when the stored one is due. The run
// mode makes one for the whole process; it hears every connection's events.
// Made without a parent, released with deleteLater.
class KelvoranAPIClientHandler : public QObject,
                                 public NullHandler,
                                 public OpenVpnStateNullHandler {
    Q_OBJECT

public:
    static constexpr int defaultRefreshIntervalMs = 1800000;

    explicit KelvoranAPIClientHandler(
        KelvoranAPIClient &client, int refreshIntervalMs = defaultRefreshIntervalMs);
    ~KelvoranAPIClientHandler() override;

    void onOpenVpnFailedToStart() override;
    void onOpenVpnTerminated() override;
    void onState(OpenVpnState &state) override;

    void onConnected(OpenVpnState &state) override;
    void onReconnecting(OpenVpnState &state) override;
    void onExiting(OpenVpnState &state) override;

private slots:
    void onQueryKelvoranAPI();

private:
    void tunnelEnded();

    KelvoranAPIClient &m_client;
    QTimer m_timer;
    int m_refreshInterval;
};
