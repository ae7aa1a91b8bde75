/*
 * Rebuilds the port combo for a site, keeping the saved preference on loading and the model's
 * current selection when the site changes.
 */
#include "qml/WireGuardSetupConnectWidget.h"

#include "model/ConnectionPreferences.h"
#include "model/ServerSiteInterface.h"
#include "qml/QmlGuiConnectModel.h"
#include "qml/WireGuardPort.h"
#include "settings/GuiSettings.h"

void WireGuardSetupConnectWidget::loadSettings(const ServerSiteInterface &site)
{
    GuiSettings settings;
    fillPorts(site, ConnectionPreferences::fromSettings(settings)->wireGuardPort());
}

void WireGuardSetupConnectWidget::setServerSite(
    const ServerSiteInterface &site, const GuiServerFilter &)
{
    // The selection is read before fillPorts clears the list it belongs to.
    fillPorts(site, m_model->selectedWireGuardPort());
}

// Ports in the site's order; without an entry equal to keep the index stays.
void WireGuardSetupConnectWidget::fillPorts(const ServerSiteInterface &site, int keep)
{
    m_model->clearWireGuardPorts();
    m_model->setEnableWireGuardSelection(false);
    const QList<int> ports
        = site.isDedicatedIp() ? QList<int> { site.wireGuardPort() } : site.wireGuardPorts();
    for (int port : ports) {
        WireGuardPort entry;
        entry.setPort(port);
        m_model->addWireGuardPort(entry);
    }
    // With ports 2001 and 2002, keeping 2002 gives index 1; a port the site lacks gives -1 and
    // selects nothing here.
    const int index = ports.indexOf(keep);
    if (index >= 0)
        m_model->setIndexWireGuardPort(index);
    if (!ports.isEmpty())
        m_model->setEnableWireGuardSelection(true);
}
