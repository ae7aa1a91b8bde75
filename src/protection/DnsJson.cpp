/*
 * Keeps fallback IP addresses for host names in JSON, read from dns.json in the config directory
 * or from dns_local.json in the cache directory. The functions hold no state and work on a
 * QJsonObject that the caller passes along. updateHost and setLastUpdate change only that object,
 * so a refresh reaches the disk only through saveLocal. A file that cannot be read or parsed
 * becomes an empty object, which yields no addresses for a host name and the epoch as its last
 * update.
 */
#include "DnsJson.h"

#include "base/AtomicFileWriter.h"
#include "settings/BackendSettings.h"
#include "settings/Settings.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace DnsJson {

namespace {

const QString resolveKey = QStringLiteral("resolve");
const QString lastUpdateKey = QStringLiteral("last-update");

QJsonObject load(const QFileInfo &info)
{
    QFile file(info.absoluteFilePath());
    return parse(readFile(file));
}

} // namespace

QFileInfo configFile()
{
    return QFileInfo(Settings().configDir(), QStringLiteral("dns.json"));
}

// An empty QFileInfo means there is no cache directory; saveLocal and localFileExists test
// filePath for this before they touch the disk.
QFileInfo localFile()
{
    const std::optional<QDir> cacheDir = BackendSettings().cacheDir();
    if (!cacheDir)
        return QFileInfo();
    return QFileInfo(*cacheDir, QStringLiteral("dns_local.json"));
}

QByteArray readFile(QFile &file)
{
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral(
            "DnsJson: Can not open %1 in ReadOnly mode, fallback IPs are not available")
                                    .arg(QFileInfo(file).absoluteFilePath());
        return QByteArray();
    }
    const QByteArray bytes = file.readAll();
    file.close();
    return bytes;
}

QJsonObject parse(const QByteArray &bytes)
{
    // Malformed text gives a null document, and object() turns that, or a top-level array, into an
    // empty object, so callers see no parse error.
    return QJsonDocument::fromJson(bytes).object();
}

QJsonObject loadConfig()
{
    return load(configFile());
}

QJsonObject loadLocal()
{
    return load(localFile());
}

QList<QHostAddress> hostAddresses(const QJsonObject &json, const QString &name)
{
    const QHostAddress literal(name);
    if (!literal.isNull())
        return { literal };

    QList<QHostAddress> addresses;
    // A missing or wrongly typed level converts to an empty value, so an unknown host just gives
    // an empty list.
    const QJsonArray entries = json.value(resolveKey).toObject().value(name).toArray();
    for (const QJsonValue &entry : entries) {
        const QHostAddress address(entry.toString());
        if (!address.isNull())
            addresses.append(address);
    }
    return addresses;
}

void updateHost(QJsonObject &json, const QString &host, const QList<QHostAddress> &addresses)
{
    // This is a copy, so it must be inserted again below; the entries of other hosts survive that
    // way.
    QJsonObject resolve = json.value(resolveKey).toObject();
    // An empty result deletes the host's earlier addresses instead of keeping them.
    if (addresses.isEmpty()) {
        resolve.remove(host);
    } else {
        QJsonArray texts;
        for (const QHostAddress &address : addresses)
            texts.append(address.toString());
        resolve.insert(host, texts);
    }
    json.insert(resolveKey, resolve);
    qDebug().noquote() << "DnsJson: " + host
            + " refreshed. IPs found: " + QString::number(addresses.size());
}

QDateTime lastUpdate(const QJsonObject &json)
{
    // A stamp that does not parse counts as none, so the next pass refreshes.
    const QDateTime stamp
        = QDateTime::fromString(json.value(lastUpdateKey).toString(), Qt::ISODate);
    return stamp.isValid() ? stamp : QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
}

void setLastUpdate(QJsonObject &json)
{
    // Written in UTC with whole seconds, so lastUpdate reads back the same moment in any local
    // time zone.
    json.insert(lastUpdateKey, QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
}

QByteArray toBytes(const QJsonObject &json)
{
    return QJsonDocument(json).toJson(QJsonDocument::Indented);
}

void saveLocal(const QJsonObject &json)
{
    const QFileInfo target = localFile();
    if (target.filePath().isEmpty()) {
        // No cache directory: nothing may be written, least of all into the
        // current directory.
        qWarning() << "DnsJson: Can not open dns_local.json.temp in Write mode, IPs can not be "
                      "refreshed";
        return;
    }
    // A private new file renamed over the old one: a short write (a full
    // disk) never replaces the cache with a torn file, and there is no moment
    // without a cache.
    const QString targetPath = target.absoluteFilePath();
    AtomicFileWriter writer(targetPath, 0644);
    switch (writer.write(toBytes(json))) {
    case AtomicFileWriter::Result::Written:
    // Counts as success, like Written; the failure cases break instead and reach the errorString
    // line at the end.
    case AtomicFileWriter::Result::NotSynced:
        qDebug().noquote() << QStringLiteral("IPs refreshed: %1").arg(targetPath);
        return;
    case AtomicFileWriter::Result::NotWritten:
    case AtomicFileWriter::Result::AlreadyExists:
        qWarning().noquote() << QStringLiteral(
            "DnsJson: Can not open %1 in Write mode, IPs can not be refreshed")
                                    .arg(writer.temporaryPath().isEmpty() ? targetPath
                                                                          : writer.temporaryPath());
        break;
    case AtomicFileWriter::Result::NotReplaced:
        qWarning().noquote() << QStringLiteral("DnsJson: Can not rename %1 into %2")
                                    .arg(writer.temporaryPath(), targetPath);
        break;
    }
    qWarning().noquote() << "DnsJson: " + writer.errorString();
}

bool localFileExists()
{
    const QFileInfo file = localFile();
    return !file.filePath().isEmpty() && file.exists();
}

bool removeLocalFile()
{
    // No file, or no cache directory, counts as removed; false is left for a failed QFile::remove.
    if (!localFileExists())
        return true;
    return QFile::remove(localFile().absoluteFilePath());
}

bool deleteLocalCache()
{
    return removeLocalFile();
}

} // namespace DnsJson
