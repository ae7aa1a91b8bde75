/*
 * Turns a ResolvConfRecord into a JSON object in root's persistent state and back, one entry per
 * purpose. Writing stores just the fields that apply to a link or to a file, and reading checks
 * the shape before it fills a record, where an absent key becomes false or empty. Both directions
 * derive the entry's name from the purpose, so a restore must use the same purpose as its save.
 */
#include "protection/linux/SavedResolvConf.h"

#include "os/linux/RootStateDirectory.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString isSymlinkKey = QStringLiteral("is-symlink");
const QString symlinkTargetKey = QStringLiteral("symlink-target");
const QString fileExistsKey = QStringLiteral("file-exists");
// Base64: the file's bytes need not be text.
const QString contentKey = QStringLiteral("content");

QString recordName(const QString &purpose)
{
    return QStringLiteral("resolv-conf.") + purpose;
}

} // namespace

bool SavedResolvConf::write(
    const QString &purpose, const ResolvConfRecord &record, QString *problem)
{
    QJsonObject object { { isSymlinkKey, record.isSymlink } };
    if (record.isSymlink) {
        object.insert(symlinkTargetKey, record.symlinkTarget);
    } else {
        object.insert(fileExistsKey, record.fileExists);
        // The key's presence carries hasContent: an empty file stores an empty string and reads
        // back as true, while a file without content stores no key.
        if (record.hasContent)
            object.insert(contentKey, QString::fromLatin1(record.content.toBase64()));
    }
    if (RootStateDirectory::write(RootStateDirectory::Kind::Persistent, recordName(purpose),
            QJsonDocument(object).toJson(), problem))
        return true;
    qWarning().noquote() << "ResolvConf::save(): could not keep the record of " + purpose;
    return false;
}

std::optional<ResolvConfRecord> SavedResolvConf::read(const QString &purpose)
{
    const std::optional<QByteArray> bytes
        = RootStateDirectory::read(RootStateDirectory::Kind::Persistent, recordName(purpose));
    if (!bytes)
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(*bytes).object();
    const QJsonValue content = object.value(contentKey);
    // Bytes that are not JSON parse to an empty object, so they fail here too, because is-symlink
    // is then no boolean.
    if (!object.value(isSymlinkKey).isBool() || (!content.isUndefined() && !content.isString())) {
        qWarning().noquote() << "ResolvConf::restore(): the record of " + purpose + " is damaged";
        return std::nullopt;
    }
    ResolvConfRecord record;
    record.isSymlink = object.value(isSymlinkKey).toBool();
    record.symlinkTarget = object.value(symlinkTargetKey).toString();
    record.fileExists = object.value(fileExistsKey).toBool();
    record.hasContent = content.isString();
    record.content = QByteArray::fromBase64(content.toString().toLatin1());
    return record;
}
