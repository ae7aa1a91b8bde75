/*
 * Keeps each kind of name server mechanism as one static object and maps the kinds to and from a
 * single settings key. The accessors hand out the addresses of these objects, so comparing two
 * pointers is enough to compare two kinds. Saving writes the key text of a kind, and loading
 * searches the offered kinds for that text.
 */
#include "settings/DnsManagerPreference.h"

#include <QSettings>

namespace {

const QString storeKey = QStringLiteral("dns-manager-preference");

// The kinds differ only in their texts.
class DnsManagerKind final : public DnsManagerPreference {
public:
    DnsManagerKind(int id, const char *displayName, const char *key)
        : DnsManagerPreference(id), m_displayName(displayName), m_key(key)
    {
    }
    QString displayName() const override { return QString::fromLatin1(m_displayName); }
    QString key() const override { return QString::fromLatin1(m_key); }

private:
    // Only the pointers are kept, so the texts must outlive the object, as the string literals
    // passed below do.
    const char *const m_displayName;
    const char *const m_key;
};

DnsManagerKind defaultInstance(0, "Default", "default");
DnsManagerKind resolvConfInstance(1, "/etc/resolv.conf", "linux_resolv_conf");
DnsManagerKind systemDInstance(2, "systemd-resolved", "linux_system_d");

// The settings dialog keeps these as item data.
void registerMetaType()
{
    qRegisterMetaType<DnsManagerPreference *>("DnsManagerPreference*");
}
Q_CONSTRUCTOR_FUNCTION(registerMetaType)

} // namespace

DnsManagerPreference *DnsManagerPreference::defaultManager()
{
    return &defaultInstance;
}

DnsManagerPreference *DnsManagerPreference::linuxResolvConf()
{
    return &resolvConfInstance;
}

DnsManagerPreference *DnsManagerPreference::linuxSystemD()
{
    return &systemDInstance;
}

QList<DnsManagerPreference *> DnsManagerPreference::availableManagers()
{
    return { linuxResolvConf(), linuxSystemD() };
}

void DnsManagerPreference::save(QSettings &store) const
{
    // Neither the id nor the display name is stored, so both can change without making an earlier
    // choice unreadable.
    store.setValue(storeKey, key());
}

DnsManagerPreference *DnsManagerPreference::load(QSettings &store)
{
    const QString text = store.value(storeKey, QString()).toString();
    for (DnsManagerPreference *manager : availableManagers()) {
        if (manager->key() == text)
            return manager;
    }
    return linuxResolvConf();
}
