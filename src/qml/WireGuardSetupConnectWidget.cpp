#include "qml/WireGuardSetupConnectWidget.h"

#include <QDebug>

void WireGuardSetupConnectWidget::loadSettings(const ServerSiteInterface &)
{
    qDebug() << "WireGuardSetupConnectWidget::loadSettings - not built yet";
}

void WireGuardSetupConnectWidget::setServerSite(
    const ServerSiteInterface &, const GuiServerFilter &)
{
    qDebug() << "WireGuardSetupConnectWidget::setServerSite - not built yet";
}

void WireGuardSetupConnectWidget::updateModel(const ServerSiteInterface &)
{
    qDebug() << "WireGuardSetupConnectWidget::updateModel - not built yet";
}

OpenVpnConfigCipher WireGuardSetupConnectWidget::selectedCipher() const
{
    qDebug() << "WireGuardSetupConnectWidget::selectedCipher - not built yet";
    return OpenVpnConfigCipher();
}

QString WireGuardSetupConnectWidget::cipherText() const
{
    qDebug() << "WireGuardSetupConnectWidget::cipherText - not built yet";
    return QString();
}
