#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QTimer>

class ConnectionParameters;
class QNetworkAccessManager;
class VpnFrontend;

// Asks the announcement service every 15 minutes while started and hands
// what it offers to the frontend. Made without a parent. start and stop are
// virtual so that the handler that drives them can be tested with a double.
class AdvertisementsLoader : public QObject {
    Q_OBJECT

public:
    static constexpr int intervalMs = 900000;

    AdvertisementsLoader(QNetworkAccessManager *manager, VpnFrontend *frontend,
        QSharedPointer<ConnectionParameters> parameters);
    ~AdvertisementsLoader() override;

    // The first query follows one interval after the start.
    virtual void start();
    // A query already sent still completes.
    virtual void stop();

private slots:
    void checkAdvertisements();

private:
    QNetworkAccessManager *m_manager;
    VpnFrontend *m_frontend;
    QSharedPointer<ConnectionParameters> m_parameters;
    QTimer m_timer;
};
