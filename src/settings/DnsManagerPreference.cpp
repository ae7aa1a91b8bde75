#include "settings/DnsManagerPreference.h"

#include <QSettings>

namespace {

const QString storeKey = QStringLiteral("dns-manager-preference");

class DefaultDnsManagerSettings final : public DnsManagerPreference {
public:
    DefaultDnsManagerSettings() : DnsManagerPreference(0) { }
    QString displayName() const override { return QStringLiteral("Default"); }
    QString key() const override { return QStringLiteral("default"); }
};

class LinuxResolvConfDnsManagerSettings final : public DnsManagerPreference {
public:
    LinuxResolvConfDnsManagerSettings() : DnsManagerPreference(1) { }
    QString displayName() const override { return QStringLiteral("/etc/resolv.conf"); }
    QString key() const override { return QStringLiteral("linux_resolv_conf"); }
};

class LinuxSystemDDnsManagerSettings final : public DnsManagerPreference {
public:
    LinuxSystemDDnsManagerSettings() : DnsManagerPreference(2) { }
    QString displayName() const override { return QStringLiteral("systemd-resolved"); }
    QString key() const override { return QStringLiteral("linux_system_d"); }
};

DefaultDnsManagerSettings defaultInstance;
LinuxResolvConfDnsManagerSettings resolvConfInstance;
LinuxSystemDDnsManagerSettings systemDInstance;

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
