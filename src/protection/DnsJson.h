#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QString>

class QFile;

// The DNS fallback files, which map server host names to addresses so that
// servers can be found without the system resolver: "dns.json" of the
// configuration bundle (read only) and the local cache "dns_local.json" that
// the refresh writes. Both hold {"resolve": {host: [address, ...]}, ...};
// the cache also holds "last-update". Stateless: the directories are asked
// for at every call.
namespace DnsJson {

QFileInfo configFile();
// Empty when the cache directory cannot be determined or made.
QFileInfo localFile();

// All bytes of the file; empty, with a message, when it cannot be opened.
QByteArray readFile(QFile &file);
// An empty object for anything but a valid JSON object, without a message.
QJsonObject parse(const QByteArray &bytes);
QJsonObject loadConfig();
QJsonObject loadLocal();

// A name that is itself an address gives that address alone; otherwise every
// entry of the host's array that parses as an address, in stored order.
QList<QHostAddress> hostAddresses(const QJsonObject &json, const QString &name);
// Replaces the host's addresses; an empty list removes the host.
void updateHost(QJsonObject &json, const QString &host, const QList<QHostAddress> &addresses);

// The start of the epoch when the file was never stamped.
QDateTime lastUpdate(const QJsonObject &json);
void setLastUpdate(QJsonObject &json);

QByteArray toBytes(const QJsonObject &json);
// Replaces the cache in one step; failures are logged only.
void saveLocal(const QJsonObject &json);
bool localFileExists();
// True when the cache is gone afterwards.
bool removeLocalFile();
bool deleteLocalCache();

} // namespace DnsJson
