#include "qml/OpenConnectSetupConnectWidget.h"

#include <QDebug>

void OpenConnectSetupConnectWidget::loadSettings(const ServerSiteInterface &)
{
    qDebug() << "OpenConnectSetupConnectWidget::loadSettings - not built yet";
}

void OpenConnectSetupConnectWidget::setServerSite(
    const ServerSiteInterface &, const GuiServerFilter &)
{
    qDebug() << "OpenConnectSetupConnectWidget::setServerSite - not built yet";
}

void OpenConnectSetupConnectWidget::updateModel(const ServerSiteInterface &)
{
    qDebug() << "OpenConnectSetupConnectWidget::updateModel - not built yet";
}

OpenVpnConfigCipher OpenConnectSetupConnectWidget::selectedCipher() const
{
    qDebug() << "OpenConnectSetupConnectWidget::selectedCipher - not built yet";
    return OpenVpnConfigCipher();
}

QString OpenConnectSetupConnectWidget::cipherText() const
{
    qDebug() << "OpenConnectSetupConnectWidget::cipherText - not built yet";
    return QString();
}
