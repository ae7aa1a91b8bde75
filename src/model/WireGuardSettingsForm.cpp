/*
 * Copies the site id and the port between the struct and one settings group, putting the defaults
 * in for absent keys.
 */
#include "model/WireGuardSettingsForm.h"

#include "model/ConnectionPreferenceKeys.h"

#include <QSettings>

WireGuardSettingsForm WireGuardSettingsForm::read(QSettings &store)
{
    namespace Key = ConnectionSettingsKey;
    store.beginGroup(Key::group);
    const WireGuardSettingsForm form {
        store.value(Key::serverSiteId, Key::defaultServerSiteId).toString(),
        store.value(Key::port, 0).toInt(),
    };
    // Undoes beginGroup; left open, the group would prefix the caller's later keys.
    store.endGroup();
    return form;
}

void WireGuardSettingsForm::write(QSettings &store) const
{
    namespace Key = ConnectionSettingsKey;
    store.beginGroup(Key::group);
    store.setValue(Key::serverSiteId, serverSiteId);
    store.setValue(Key::port, port);
    store.endGroup();
}
