/*
 * Runs the two-step download of a configuration bundle. checkForUpdate() requests the index; its
 * reply is parsed for a version, an MD5 and the archive's address, and a suitable version leads to
 * a second request, whose body goes to ConfigZip. Both requests pass through send(), which takes
 * the next step as a member pointer. m_running marks the request in flight, while m_expectedMd5
 * and m_expectedVersion carry the index's values over to the installation.
 */
#include "web/WebConfigSource.h"

#include "settings/Settings.h"
#include "web/CanNotParseConfigTxtException.h"
#include "web/ConfigTxt.h"
#include "web/ConfigZip.h"
#include "web/ConfigZipWriteException.h"
#include "web/ReplyHandler.h"
#include "web/SecureNetworkAccessManager.h"
#include "web/builtInBundle.h"
#include "web/hasInstalledConfig.h"

#include <QDateTime>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace {

// Largest bodies accepted: the index and the archive.
constexpr qint64 maximumIndexBytes = 998;
constexpr qint64 maximumArchiveBytes = 4999998;

} // namespace

WebConfigSource::WebConfigSource(QNetworkAccessManager *manager, const QString &programName,
    const SemanticVersion &version, const QString &indexUrl, int timeoutMs)
    : m_manager(manager),
      m_programName(programName),
      m_version(version),
      m_indexUrl(indexUrl),
      m_timeoutMs(timeoutMs)
{
}

void WebConfigSource::checkForUpdate()
{
    qDebug() << "WebConfigSource/CheckForUpdate";
    // As a QPointer, m_running also becomes null when the handler is destroyed, so a handler that
    // is gone cannot block later checks.
    if (m_running) {
        qDebug() << "WebConfigSource/CheckForUpdate: A download is already in progress, aborting!";
        return;
    }
    // Forgets what an earlier index announced, so a check that fails before parsing leaves no old
    // values behind.
    m_expectedVersion = 0;
    m_expectedMd5 = QString();
    // The index request names the program, its version and the platform; the archive request later
    // sends the program name alone.
    send(QUrl(m_indexUrl),
        QStringLiteral("%1/%2 (%3)")
            .arg(m_programName, m_version.toString(), QStringLiteral("Linux"))
            .toUtf8(),
        QStringLiteral("WebConfigSource/HandleConfigTxtReply"), maximumIndexBytes,
        &WebConfigSource::handleConfigTxtReply);
}

void WebConfigSource::send(const QUrl &url, const QByteArray &userAgent, const QString &name,
    qint64 maximum, void (WebConfigSource::*onSuccess)(const QByteArray &))
{
    QNetworkRequest request(url);
    // The request has to be complete before get() takes it below, so the signature requirement,
    // cache rule and user agent are all set first.
    SecureNetworkAccessManager::requireContentSignature(request);
    request.setAttribute(
        QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("User-Agent", userAgent);
    // The handler ends a stalled request, one whose body grows past the
    // maximum while it streams in, and one without a valid content signature.
    auto *handler = new ReplyHandler(m_manager->get(request), name, m_timeoutMs, maximum);
    m_running = handler;
    // m_running is cleared before the next step because that step may send again: the index
    // handler leads to downloadToMemory(), which gives up while m_running is set.
    connect(handler, &ReplyHandler::success, this, [this, onSuccess](const QByteArray &body) {
        m_running.clear();
        (this->*onSuccess)(body);
    });
    // The name is captured by value, as this runs after send() has returned.
    const auto failed = [this, name] {
        m_running.clear();
        qDebug().noquote() << name
                + ": the request failed (error, time-out, too large or not"
                  " authenticated)";
    };
    // All three other outcomes free m_running for a later check and are only logged: there is no
    // retry and no errorMessage.
    connect(handler, &ReplyHandler::failure, this, failed);
    connect(handler, &ReplyHandler::unauthorized, this, failed);
    connect(handler, &ReplyHandler::sslHandShakeFailure, this, failed);
}

void WebConfigSource::handleConfigTxtReply(const QByteArray &body)
{
    qDebug() << "WebConfigSource/HandleConfigTxtReply";
    if (body.isEmpty()) {
        qDebug() << "WebConfigSource/HandleConfigTxtReply: Content is empty";
        return;
    }
    processConfigTxt(body.trimmed());
}

void WebConfigSource::processConfigTxt(const QByteArray &text)
{
    ConfigTxt configTxt(text);
    try {
        configTxt.parse();
    } catch (const CanNotParseConfigTxtException &) {
        qDebug() << "WebConfigSource/HandleConfigTxtReply: CanNotParseConfigTxtException";
        return;
    }
    // Kept in members because the archive arrives in a later event, when configTxt no longer
    // exists.
    m_expectedMd5 = configTxt.md5();
    m_expectedVersion = configTxt.version();

    // Never back to an older bundle than one this program already had: an
    // old, validly signed index could otherwise bring back withdrawn files.
    const int highest = qMax(builtInBundleVersion(), Settings().highestConfigVersion());
    // With 40 built in and 42 as the highest recorded, index version 41 is refused while 42
    // passes. Letting an equal version through allows the same bundle to be fetched again when
    // none is installed.
    if (configTxt.version() < highest) {
        qDebug().noquote() << QStringLiteral("WebConfigSource/HandleConfigTxtReply: version %1 is "
                                             "below %2, refusing the downgrade")
                                  .arg(configTxt.version())
                                  .arg(highest);
    } else if (!hasInstalledConfig() || configTxt.isNewerThanInstalled()) {
        downloadToMemory(configTxt.zipUrl());
    }
    // Records when an index was last read, not when a bundle was installed: it is also set after a
    // refused or unneeded version and before the archive arrives, but not when the index was empty
    // or could not be parsed.
    Settings().setConfigCheckTime(
        QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
}

void WebConfigSource::downloadToMemory(const QUrl &url)
{
    qDebug() << "WebConfigSource/DownloadToMemory";
    if (m_running) {
        qDebug()
            << "WebConfigSource/DownloadToMemory: A download is already in progress, aborting!";
        return;
    }
    send(url, m_programName.toUtf8(), QStringLiteral("WebConfigSource/HandleConfigZipReply"),
        maximumArchiveBytes, &WebConfigSource::handleConfigZipReply);
}

void WebConfigSource::handleConfigZipReply(const QByteArray &body)
{
    qDebug() << "WebConfigSource/HandleConfigZipReply";
    if (body.isEmpty()) {
        qDebug() << "WebConfigSource/HandleConfigZipReply: Content is empty";
        return;
    }
    installConfigZip(body);
}

void WebConfigSource::installConfigZip(const QByteArray &archive)
{
    // The expected values come from the index parsed earlier in this check, so this must not run
    // before processConfigTxt() has set them.
    try {
        // An archive that does not match its index installed nothing, so
        // there is nothing new to announce.
        if (ConfigZip(archive, m_expectedMd5, m_expectedVersion).execute())
            emit newConfigWasDownloaded();
    } catch (const ConfigZipWriteException &exception) {
        // This is the only failure of a check that reaches the user through errorMessage.
        emit errorMessage(
            QStringLiteral("Error handling the config zip file"), exception.message());
    }
}
