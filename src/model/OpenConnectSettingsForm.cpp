/*
 * Reads and writes the site id and transport of an OpenConnect choice within one settings group,
 * closing the group before returning.
 */
#include "model/OpenConnectSettingsForm.h"

#include "model/ConnectVia.h"
#include "model/ConnectionPreferenceKeys.h"

#include <QSettings>

OpenConnectSettingsForm OpenConnectSettingsForm::read(QSettings &store)
{
    namespace Key = ConnectionSettingsKey;
    store.beginGroup(Key::group);
    // An absent transport reaches fromName as empty text, which takes the UDP fallback.
    const OpenConnectSettingsForm form {
        store.value(Key::serverSiteId, Key::defaultServerSiteId).toString(),
        ConnectVia::fromName(store.value(Key::connectVia).toString()),
    };
    store.endGroup();
    return form;
}

void OpenConnectSettingsForm::write(QSettings &store) const
{
    namespace Key = ConnectionSettingsKey;
    store.beginGroup(Key::group);
    store.setValue(Key::serverSiteId, serverSiteId);
    // The transport must not be null here.
    store.setValue(Key::connectVia, connectVia->key());
    store.endGroup();
}
