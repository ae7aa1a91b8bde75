/*
 * Answers per-site questions from values already held in memory. add() files each value under its
 * site; the getters fetch that record through storedValues() and let Settings convert the raw
 * variant. A site without a record, or without the value asked for, gets a null address or false.
 */
#include "settings/StoredSiteSettings.h"

#include "settings/Settings.h"
#include "settings/isPlainIpAddress.h"

namespace {

const QString pinnedIpName = QStringLiteral("pinned-ip");
const QString pinnedIpEnabledName = QStringLiteral("pinned-ip-enabled");
const QString favoriteName = QStringLiteral("favorite");

} // namespace

QHostAddress StoredSiteSettings::pinnedIp(const QString &serverSiteId) const
{
    const StoredValues *values = storedValues(serverSiteId);
    if (!values || !values->pinnedIp.isValid())
        return QHostAddress();
    const QString key = Settings::perSiteKey(serverSiteId, pinnedIpName);
    return plainIpAddressFromStored(Settings::storedString(values->pinnedIp, key, QString()), key);
}

bool StoredSiteSettings::isPinnedIpEnabled(const QString &serverSiteId) const
{
    const StoredValues *values = storedValues(serverSiteId);
    if (!values || !values->pinnedIpEnabled.isValid())
        return false;
    const bool enabled = Settings::storedBool(
        values->pinnedIpEnabled, Settings::perSiteKey(serverSiteId, pinnedIpEnabledName), false);
    // The switch counts only with a usable address: a stored true beside "10.1" gives false, as
    // pinnedIp() refuses that text. With the switch off, pinnedIp() is not called and logs
    // nothing.
    return enabled && !pinnedIp(serverSiteId).isNull();
}

bool StoredSiteSettings::isFavorite(const QString &serverSiteId) const
{
    const StoredValues *values = storedValues(serverSiteId);
    if (!values || !values->favorite.isValid())
        return false;
    return Settings::storedBool(
        values->favorite, Settings::perSiteKey(serverSiteId, favoriteName), false);
}

void StoredSiteSettings::add(const QString &site, const QString &name, const QVariant &value)
{
    // operator[] creates the site's record, so it is used only inside a matched branch; an unknown
    // name adds no empty record.
    if (name == pinnedIpName)
        m_sites[site].pinnedIp = value;
    else if (name == pinnedIpEnabledName)
        m_sites[site].pinnedIpEnabled = value;
    else if (name == favoriteName)
        m_sites[site].favorite = value;
}

const StoredSiteSettings::StoredValues *StoredSiteSettings::storedValues(
    const QString &serverSiteId) const
{
    if (m_sites.isEmpty())
        return nullptr;
    const auto found = m_sites.constFind(Settings::perSiteKeyPart(serverSiteId));
    // The pointer leads into the hash and holds only until the next add(), which may move the
    // records.
    return found == m_sites.constEnd() ? nullptr : &found.value();
}
