/*
 * Queries the server for the current program version and emits updateAvailable() when the answer
 * is newer than the running version. checkVersion() resets the attempt counter and sends a query;
 * the ReplyHandler reports one outcome, and a failure sends the next query until the attempts are
 * used up. m_runningHandler refers to the request in flight and is cleared at the outcome, because
 * the handler then deletes itself. Giving up, an unusable answer and an up-to-date answer emit
 * nothing, so a caller can't tell them apart.
 */
#include "web/LifeCycleClient.h"

#include "base/InstalledFiles.h"
#include "web/ReplyHandler.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSettings>

namespace {

const QString platform = QStringLiteral("Linux");
const QString requestName = QStringLiteral("LifeCycleClient/CheckVersion");
constexpr int maximumAttempts = 4;

} // namespace

// Only a null directory selects the program's own; an empty but non-null one is used as it stands.
// applicationDirPath() needs the QCoreApplication to exist already.
LifeCycleClient::LifeCycleClient(QNetworkAccessManager *manager, const QString &programName,
    const SemanticVersion &version, const QString &baseUrl, const QString &checksumKey,
    const QString &credentials, QObject *parent, const QString &buildConfDirectory)
    : QObject(parent),
      m_buildFlavor(
          readBuildFlavor(buildConfDirectory.isNull() ? QCoreApplication::applicationDirPath()
                                                      : buildConfDirectory)),
      m_manager(manager),
      m_programName(programName),
      m_version(version),
      m_baseUrl(baseUrl),
      m_checksumKey(checksumKey),
      m_credentials(credentials)
{
}

LifeCycleClient::~LifeCycleClient()
{
    // The handler is created without a parent, so its request would otherwise keep running after
    // this object is gone.
    abort();
}

QString LifeCycleClient::readBuildFlavor(const QString &directory)
{
    const QString path = directory + '/' + QLatin1String(InstalledFiles::buildDescription);
    qDebug().noquote() << "Loading " + path;
    QSettings file(path, QSettings::IniFormat);
    file.beginGroup(QStringLiteral("build"));
    // A missing file or key gives the default. A key that is present but empty gives an empty
    // flavor, and versionUrl() then leaves out the query part.
    const QString flavor
        = file.value(QStringLiteral("flavor"), QStringLiteral("targz/amd64")).toString();
    qDebug().noquote() << "Build flavor: " + flavor;
    return flavor;
}

void LifeCycleClient::checkVersion()
{
    qDebug().noquote() << requestName;
    // A check still running would answer as well, and abort() must silence both.
    abort();
    m_attempt = 1;
    sendVersionQuery();
}

void LifeCycleClient::abort()
{
    if (m_runningHandler)
        m_runningHandler->abort();
    m_runningHandler = nullptr;
}

QUrl LifeCycleClient::versionUrl() const
{
    // No slash is inserted, so the base URL must end in one. With the default flavor the part
    // added is versions/current/Linux?flavor=targz/amd64.
    QString url = m_baseUrl + QStringLiteral("versions/current/") + platform;
    if (!m_buildFlavor.isEmpty())
        url += QStringLiteral("?flavor=") + m_buildFlavor;
    return QUrl(url);
}

QByteArray LifeCycleClient::checksumHeaderValue() const
{
    // The digest covers only the platform name and the key, not the URL or the flavor, so a client
    // sends the same 64 hex digits with each query.
    return QCryptographicHash::hash(
        platform.toUtf8() + m_checksumKey.toUtf8(), QCryptographicHash::Sha256)
        .toHex();
}

void LifeCycleClient::sendVersionQuery()
{
    qDebug("LifeCycleClient/doCheckVersion");
    QNetworkRequest request(versionUrl());
    request.setRawHeader("X-CHECKSUM", checksumHeaderValue());
    request.setRawHeader("User-Agent",
        QStringLiteral("%1/%2 (%3) ").arg(m_programName, m_version.toString(), platform).toUtf8());
    // Tests for null, not for empty: an empty but non-null string still sends the header.
    if (!m_credentials.isNull())
        request.setRawHeader("Authorization", "Basic " + m_credentials.toUtf8().toBase64());
    request.setAttribute(
        QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The time-out grows with the square of the attempt: 1, 4, 9 and 16 units for attempts 1 to 4.
    auto *handler = new ReplyHandler(
        m_manager->get(request), requestName, m_attempt * m_attempt * m_timeoutUnitMs, 0);
    m_runningHandler = handler;
    connect(handler, &ReplyHandler::success, this, &LifeCycleClient::onCheckVersionSuccess);
    // These signals share one signature, which lets a single list hold them. A refused login or a
    // failed handshake is therefore retried like any other failure.
    for (auto signal :
        { &ReplyHandler::failure, &ReplyHandler::unauthorized, &ReplyHandler::sslHandShakeFailure })
        connect(handler, signal, this, &LifeCycleClient::onCheckVersionFailed);
    ++m_attempt;
}

void LifeCycleClient::onCheckVersionFailed()
{
    qDebug("LifeCycleClient/OnCheckVersionFailed");
    // Must come before the retry, which stores its new handler in the same member.
    m_runningHandler = nullptr;
    // sendVersionQuery() has already advanced the counter: it is 2 when the first query fails, and
    // 5 when the fourth does, which ends the retries.
    if (m_attempt <= maximumAttempts)
        sendVersionQuery();
}

void LifeCycleClient::onCheckVersionSuccess(const QByteArray &responseBody)
{
    qDebug("LifeCycleClient/OnCheckVersionSuccess");
    m_runningHandler = nullptr;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(responseBody, &error);
    // Also turns away valid JSON that is not an object: for "[]" the error number logged below is
    // 0, meaning no parse error.
    if (!document.isObject()) {
        const QString text = "LifeCycleClient/OnCheckVersionSuccess: Can not parse JSON: "
            + QString::fromUtf8(responseBody.trimmed());
        qDebug().noquote() << text;
        qDebug().noquote() << text + QString::number(error.error);
        return;
    }
    const QJsonObject reply = document.object();
    const QString versionKey = QStringLiteral("current-version");
    const QString downloadKey = QStringLiteral("download-url");
    const QString changelogKey = QStringLiteral("changelog-url");
    if (!reply.contains(versionKey) || !reply.contains(downloadKey)
        || !reply.contains(changelogKey))
        return;
    const QString offered = reply.value(versionKey).toString();
    // The comparison is strict, so an offer equal to the running version counts as up to date.
    if (m_version < SemanticVersion::fromString(offered)) {
        qDebug().noquote() << "LifeCycleClient/OnCheckVersionSuccess: software update available "
                + offered;
        emit updateAvailable(offered, QUrl(reply.value(downloadKey).toString()),
            QUrl(reply.value(changelogKey).toString()));
    } else {
        qDebug().noquote() << "LifeCycleClient/OnCheckVersionSuccess: software is up to date "
                + offered;
    }
}
