// The name-server keys of BackendSettings: the DNS actions of the three
// moments, the manager, the saved DNS stack and the user's own DNS list.
#include "settings/BackendSettings.h"

#include "settings/DnsManagerPreference.h"
#include "settings/DnsRecoveryPreference.h"
#include "settings/PredefinedDnsListEntries.h"

#include <QDebug>
#include <QHostAddress>

namespace {

const QStringList dnsLayerNames { QStringLiteral("start"), QStringLiteral("beforeConnect"),
    QStringLiteral("afterConnect") };

const QString customDnsArray = QStringLiteral("dns/custom-dns");
const QString dnsGroup = QStringLiteral("dns");

} // namespace

bool BackendSettings::refreshLocalDnsCache() const
{
    return boolValue(QStringLiteral("refresh-local-dns-cache"), true);
}

void BackendSettings::setRefreshLocalDnsCache(bool on)
{
    store().setValue(QStringLiteral("refresh-local-dns-cache"), on);
}

bool BackendSettings::blockOutsideDns() const
{
    return boolValue(QStringLiteral("block-outside-dns"), true);
}

void BackendSettings::setBlockOutsideDns(bool on)
{
    store().setValue(QStringLiteral("block-outside-dns"), on);
}

DnsManagerPreference *BackendSettings::dnsManagerPreference()
{
    return DnsManagerPreference::load(store());
}

void BackendSettings::setDnsManagerPreference(const DnsManagerPreference *manager)
{
    manager->save(store());
}

bool BackendSettings::isAdBlockingDnsPreferred()
{
    TopLevelScope topLevel(store());
    return boolValue(QStringLiteral("dns/ad-blocking-dns-preferred"), false);
}

void BackendSettings::setAdBlockingDnsPreferred(bool on)
{
    TopLevelScope topLevel(store());
    store().setValue(QStringLiteral("dns/ad-blocking-dns-preferred"), on);
}

DnsPreferenceAction BackendSettings::dnsActionOnStart()
{
    return dnsAction(QStringLiteral("dns-action-onstart"));
}

void BackendSettings::setDnsActionOnStart(const DnsPreferenceAction &action)
{
    setDnsAction(QStringLiteral("dns-action-onstart"), action);
}

DnsPreferenceAction BackendSettings::dnsActionBeforeConnect()
{
    return dnsAction(QStringLiteral("dns-action-beforeconnect"));
}

void BackendSettings::setDnsActionBeforeConnect(const DnsPreferenceAction &action)
{
    setDnsAction(QStringLiteral("dns-action-beforeconnect"), action);
}

DnsPreferenceAction BackendSettings::dnsActionAfterConnect()
{
    return dnsAction(QStringLiteral("dns-action-afterconnect"));
}

void BackendSettings::setDnsActionAfterConnect(const DnsPreferenceAction &action)
{
    setDnsAction(QStringLiteral("dns-action-afterconnect"), action);
}

DnsPreferenceAction BackendSettings::dnsAction(const QString &group)
{
    TopLevelScope topLevel(store());
    store().beginGroup(dnsGroup);
    const DnsPreferenceAction action = DnsPreferenceAction::load(store(), group);
    store().endGroup();
    return action;
}

void BackendSettings::setDnsAction(const QString &group, const DnsPreferenceAction &action)
{
    TopLevelScope topLevel(store());
    store().beginGroup(dnsGroup);
    action.save(store(), group);
    store().endGroup();
}

QStringList BackendSettings::currentDnsStack()
{
    TopLevelScope topLevel(store());
    QStringList layers;
    for (const QString &layer :
        store().value(QStringLiteral("dns/current-dns-stack")).toStringList()) {
        if (dnsLayerNames.contains(layer))
            layers.append(layer);
        else
            qWarning() << "BackendSettings: ignoring the unknown stored DNS layer" << layer;
    }
    return layers;
}

void BackendSettings::setCurrentDnsStack(const QStringList &layers)
{
    TopLevelScope topLevel(store());
    store().setValue(QStringLiteral("dns/current-dns-stack"), layers);
}

int BackendSettings::recoverDnsStackOnConnect()
{
    TopLevelScope topLevel(store());
    return DnsRecoveryPreference::load(store()).value();
}

void BackendSettings::setRecoverDnsStackOnConnect(int preference)
{
    TopLevelScope topLevel(store());
    DnsRecoveryPreference(preference).save(store());
}

QList<DnsListEntry> BackendSettings::customDns()
{
    QList<DnsListEntry> entries;
    {
        TopLevelScope topLevel(store());
        const int size = readableArraySize(customDnsArray);
        store().beginReadArray(customDnsArray);
        for (int index = 0; index < size; ++index) {
            store().setArrayIndex(index);
            const QString dns2 = stringValue(QStringLiteral("dns2"), QString());
            const QString dns1 = stringValue(QStringLiteral("dns1"), QString());
            const QString name = stringValue(QStringLiteral("name"), QString());
            entries.append(DnsListEntry(name, QHostAddress(dns1), QHostAddress(dns2), true));
        }
        store().endArray();
    }
    predefinedDnsListEntries(entries);
    return entries;
}

void BackendSettings::setCustomDns(const QList<DnsListEntry> &entries)
{
    TopLevelScope topLevel(store());
    store().remove(customDnsArray);
    store().beginWriteArray(customDnsArray);
    int index = 0;
    for (const DnsListEntry &entry : entries) {
        if (!entry.isEditable())
            continue;
        store().setArrayIndex(index++);
        store().setValue(QStringLiteral("name"), entry.name());
        store().setValue(QStringLiteral("dns1"), entry.dns1().toString());
        store().setValue(QStringLiteral("dns2"), entry.dns2().toString());
    }
    store().endArray();
}

QJsonObject BackendSettings::dnsAfterConnectToJson()
{
    const DnsPreferenceAction action = isAdBlockingDnsPreferred()
        ? DnsPreferenceAction::adBlockingDns()
        : dnsActionAfterConnect();
    return QJsonObject { { QStringLiteral("dns-after-connect"), action.displayName() } };
}
