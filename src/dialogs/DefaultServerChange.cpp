/*
 * Carries a requested change of the default server as a plain value, so that it can be merged with
 * later requests and previewed against the stored id before anything is written. Only write
 * touches Settings.
 */
#include "dialogs/DefaultServerChange.h"

#include "settings/Settings.h"

DefaultServerChange DefaultServerChange::makeDefault(const QString &serverSiteId)
{
    DefaultServerChange change;
    change.m_kind = Kind::Make;
    change.m_serverSiteId = serverSiteId;
    return change;
}

DefaultServerChange DefaultServerChange::removeDefault()
{
    DefaultServerChange change;
    change.m_kind = Kind::Remove;
    return change;
}

void DefaultServerChange::takeOver(const DefaultServerChange &later)
{
    if (!later.isNone())
        *this = later;
}

QString DefaultServerChange::appliedTo(const QString &storedServerSiteId) const
{
    switch (m_kind) {
    case Kind::Make:
        return m_serverSiteId;
    case Kind::Remove:
        return QString();
    case Kind::None:
        break;
    }
    // Reached for None: a stored "A" stays "A", where Make of "B" gives "B" and Remove gives an
    // empty string.
    return storedServerSiteId;
}

bool DefaultServerChange::write(Settings &settings) const
{
    switch (m_kind) {
    case Kind::Make:
        settings.setServerSiteId(m_serverSiteId);
        return true;
    case Kind::Remove:
        settings.removeServerSiteId();
        return true;
    case Kind::None:
        break;
    }
    return false;
}
