#include "qml/OpenVpn243SetupConnectWidget.h"

#include <QDebug>

void OpenVpn243SetupConnectWidget::loadSettings(const ServerSiteInterface &)
{
    qDebug() << "OpenVpn243SetupConnectWidget::loadSettings - not built yet";
}

void OpenVpn243SetupConnectWidget::setServerSite(
    const ServerSiteInterface &, const GuiServerFilter &)
{
    qDebug() << "OpenVpn243SetupConnectWidget::setServerSite - not built yet";
}

void OpenVpn243SetupConnectWidget::updateModel(const ServerSiteInterface &)
{
    qDebug() << "OpenVpn243SetupConnectWidget::updateModel - not built yet";
}

OpenVpnConfigCipher OpenVpn243SetupConnectWidget::selectedCipher() const
{
    qDebug() << "OpenVpn243SetupConnectWidget::selectedCipher - not built yet";
    return OpenVpnConfigCipher();
}

QString OpenVpn243SetupConnectWidget::cipherText() const
{
    qDebug() << "OpenVpn243SetupConnectWidget::cipherText - not built yet";
    return QString();
}
