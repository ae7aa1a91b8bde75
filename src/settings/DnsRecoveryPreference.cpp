/*
 * Stores the recovery choice as a word under one settings key and reads it back. Loading, the test
 * for the old asking choice and its migration share one helper, so a missing key looks like
 * automatic recovery to all of them.
 */
#include "settings/DnsRecoveryPreference.h"

#include <QSettings>

namespace {

// The group is part of the key, so a store already inside the group "dns" would reach
// "dns/dns/recover-dns-stack-on-connect" instead.
const QString storeKey = QStringLiteral("dns/recover-dns-stack-on-connect");
const QString autoRecoverText = QStringLiteral("autoRecover");
const QString forgetText = QStringLiteral("forget");
const QString askOnStartText = QStringLiteral("askOnStart");

QString storedText(QSettings &store)
{
    return store.value(storeKey, autoRecoverText).toString();
}

// The settings dialog keeps these as item data.
void registerMetaType()
{
    qRegisterMetaType<DnsRecoveryPreference>("DnsRecoveryPreference");
}
Q_CONSTRUCTOR_FUNCTION(registerMetaType)

} // namespace

QString DnsRecoveryPreference::displayName() const
{
    switch (m_value) {
    case autoRecover:
        return QStringLiteral("Auto recover");
    case forget:
        return QStringLiteral("No (forget information)");
    default:
        return QString();
    }
}

void DnsRecoveryPreference::save(QSettings &store) const
{
    // A number other than the two constants is also written as recovering, which matches what
    // load() makes of an unknown word.
    store.setValue(storeKey, m_value == forget ? forgetText : autoRecoverText);
}

DnsRecoveryPreference DnsRecoveryPreference::load(QSettings &store)
{
    return DnsRecoveryPreference(storedText(store) == forgetText ? forget : autoRecover);
}

bool DnsRecoveryPreference::isAskOnStart(QSettings &store)
{
    return storedText(store) == askOnStartText;
}

void DnsRecoveryPreference::migrateAskOnStart(QSettings &store)
{
    // The test keeps a stored "forget" intact and leaves a missing key missing.
    if (isAskOnStart(store))
        store.setValue(storeKey, autoRecoverText);
}
