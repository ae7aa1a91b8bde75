/*
 * Defaults for tunnel types without options of their own: hidden information flags, a
 * default-constructed cipher and an empty cipher text.
 */
#include "qml/AbstractSetupConnectWidget.h"

#include "qml/QmlGuiConnectModel.h"

void AbstractSetupConnectWidget::updateModel(const ServerSiteInterface &)
{
    m_model->hideInformationFlags();
}

OpenVpnConfigCipher AbstractSetupConnectWidget::selectedCipher() const
{
    return OpenVpnConfigCipher();
}

QString AbstractSetupConnectWidget::cipherText() const
{
    return QString();
}
