/*
 * Loading and changing the site both just hide the information flags, whatever the site or filter.
 */
#include "qml/NullSetupConnectWidget.h"

#include "qml/QmlGuiConnectModel.h"

void NullSetupConnectWidget::loadSettings(const ServerSiteInterface &)
{
    m_model->hideInformationFlags();
}

void NullSetupConnectWidget::setServerSite(const ServerSiteInterface &, const GuiServerFilter &)
{
    m_model->hideInformationFlags();
}
