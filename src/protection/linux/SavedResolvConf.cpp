#include "protection/linux/SavedResolvConf.h"

#include <QVariant>

namespace {

const QString savedGroup = QStringLiteral("saved-resolv-conf");
const QString isSymlinkKey = QStringLiteral("is-symlink");
const QString symlinkTargetKey = QStringLiteral("symlink-target");
const QString fileExistsKey = QStringLiteral("file-exists");
const QString contentKey = QStringLiteral("content");

// The content is kept as text, as it always was; bytes that are no valid
// UTF-8 would not survive that, so such a file is kept as raw bytes instead.
QVariant storedContent(const QByteArray &content)
{
    const QString text = QString::fromUtf8(content);
    if (text.toUtf8() == content)
        return text;
    return content;
}

} // namespace

class SavedResolvConf::RecordScope {
public:
    RecordScope(QSettings &store, const QString &purpose) : m_store(store), m_topLevel(store)
    {
        m_store.beginGroup(savedGroup);
        m_store.beginGroup(purpose);
    }
    ~RecordScope()
    {
        m_store.endGroup();
        m_store.endGroup();
    }
    RecordScope(const RecordScope &) = delete;
    RecordScope &operator=(const RecordScope &) = delete;

private:
    QSettings &m_store;
    TopLevelScope m_topLevel;
};

void SavedResolvConf::write(const QString &purpose, const ResolvConfRecord &record)
{
    RecordScope scope(store(), purpose);
    store().remove(QString());
    store().setValue(isSymlinkKey, record.isSymlink);
    if (record.isSymlink) {
        store().setValue(symlinkTargetKey, record.symlinkTarget);
        return;
    }
    store().setValue(fileExistsKey, record.fileExists);
    if (record.hasContent)
        store().setValue(contentKey, storedContent(record.content));
}

std::optional<ResolvConfRecord> SavedResolvConf::read(const QString &purpose)
{
    RecordScope scope(store(), purpose);
    if (store().allKeys().isEmpty())
        return std::nullopt;
    ResolvConfRecord record;
    record.isSymlink = boolValue(isSymlinkKey, false);
    record.symlinkTarget = stringValue(symlinkTargetKey, QString());
    record.fileExists = boolValue(fileExistsKey, false);
    record.hasContent = store().contains(contentKey);
    record.content = store().value(contentKey).toByteArray();
    return record;
}
