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

void NullSetupConnectWidget::updateModel(const ServerSiteInterface &)
{
    m_model->hideInformationFlags();
}

OpenVpnConfigCipher NullSetupConnectWidget::selectedCipher() const
{
    return OpenVpnConfigCipher();
}

QString NullSetupConnectWidget::cipherText() const
{
    return QString();
}
