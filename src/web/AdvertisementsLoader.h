#pragma once

#include "messaging/Announcement.h"
#include "messaging/Banner.h"
#include "web/ProgramVersion.h"
#include "web/SemanticVersion.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <exception>
#include <string>

class ConnectionParameters;
class QNetworkAccessManager;
class VpnFrontend;

// A reply of the announcement service that lacks a member.
class AdvertisementsLoaderException : public std::exception {
public:
    explicit AdvertisementsLoaderException(const QString &message)
        : m_message(message), m_utf8(message.toStdString())
    {
    }
    const char *what() const noexcept override { return m_utf8.c_str(); }
    QString message() const { return m_message; }

private:
    QString m_message;
    std::string m_utf8;
};

// Asks the announcement service every 15 minutes while started and hands
// what it offers to the frontend. Made without a parent. start and stop are
// virtual so that the handler that drives them can be tested with a double.
class AdvertisementsLoader : public QObject {
    Q_OBJECT

public:
    static constexpr int intervalMs = 900000;
    static constexpr int requestTimeoutMs = 45000;
    static constexpr qint64 maxResponseBytes = 5120000;

    AdvertisementsLoader(QNetworkAccessManager *manager, VpnFrontend *frontend,
        QSharedPointer<ConnectionParameters> parameters);
    ~AdvertisementsLoader() override;

    // The program's version, sent as "kvver"; the interval between queries.
    void setProgramVersion(const SemanticVersion &version) { m_version = version; }
    void setInterval(int milliseconds) { m_timer.setInterval(milliseconds); }

    // The first query follows one interval after the start.
    virtual void start();
    // A query already sent still completes.
    virtual void stop();

    // "https://<announcement host>/announceapi.php".
    static QUrl serviceUrl();
    // The form: "kvver", "osver", "key" and "vpnuser" (empty without stored
    // login credentials), each value percent-encoded.
    QByteArray requestBody() const;

    // Throw AdvertisementsLoaderException naming the first missing member.
    static Banner parseBanner(const QJsonObject &object);
    static Announcement parseAnnouncement(const QJsonObject &object);

private slots:
    void checkAdvertisements();
    void makeRequest();
    void onRequestFailed();
    void onRequestSuccess(const QByteArray &response);

private:
    void sendAdvertisement(const Banner &banner, const Announcement &announcement);

    QNetworkAccessManager *m_manager;
    VpnFrontend *m_frontend;
    QSharedPointer<ConnectionParameters> m_parameters;
    QTimer m_timer;
    SemanticVersion m_version = ProgramVersion::version();
};
