/*
 * Rebuilds the protocol combo from the site's entries and selects the one whose key equals that of
 * the choice to keep. On loading that choice comes from the stored preferences, on a change of
 * site from the model; the filling is the same for both.
 */
#include "qml/OpenConnectSetupConnectWidget.h"

#include "model/ConnectVia.h"
#include "model/ConnectionPreferences.h"
#include "model/ServerSiteInterface.h"
#include "qml/QmlGuiConnectModel.h"
#include "settings/GuiSettings.h"

void OpenConnectSetupConnectWidget::loadSettings(const ServerSiteInterface &site)
{
    GuiSettings settings;
    fillProtocols(site, ConnectionPreferences::fromSettings(settings)->openConnectConnectVia());
}

void OpenConnectSetupConnectWidget::setServerSite(
    const ServerSiteInterface &site, const GuiServerFilter &)
{
    fillProtocols(site, m_model->selectedOpenConnectConnectVia());
}

// Without an entry of the kind to keep the index stays as it was.
void OpenConnectSetupConnectWidget::fillProtocols(
    const ServerSiteInterface &site, const ConnectVia *keep)
{
    // The keep pointer is still read after this clearing, so what it points to must not go away
    // with the old entries.
    m_model->clearOpenConnectProtocols();
    m_model->setEnableOpenConnectSelection(false);
    for (const ConnectVia *connectVia : site.openConnectConnectVias())
        m_model->addOpenConnectProtocol(connectVia->displayName(), connectVia);
    const int count = m_model->openConnectProtocolCount();
    for (int index = 0; index < count; ++index) {
        if (m_model->openConnectProtocolAt(index)->key() == keep->key()) {
            m_model->setIndexOpenConnectAt(index);
            break;
        }
    }
    if (count > 0)
        m_model->setEnableOpenConnectSelection(true);
}
