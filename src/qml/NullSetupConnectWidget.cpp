#include "qml/NullSetupConnectWidget.h"

#include <QDebug>

void NullSetupConnectWidget::loadSettings(const ServerSiteInterface &)
{
    qDebug() << "NullSetupConnectWidget::loadSettings - not built yet";
}

void NullSetupConnectWidget::setServerSite(const ServerSiteInterface &, const GuiServerFilter &)
{
    qDebug() << "NullSetupConnectWidget::setServerSite - not built yet";
}

void NullSetupConnectWidget::updateModel(const ServerSiteInterface &)
{
    qDebug() << "NullSetupConnectWidget::updateModel - not built yet";
}

OpenVpnConfigCipher NullSetupConnectWidget::selectedCipher() const
{
    qDebug() << "NullSetupConnectWidget::selectedCipher - not built yet";
    return OpenVpnConfigCipher();
}

QString NullSetupConnectWidget::cipherText() const
{
    qDebug() << "NullSetupConnectWidget::cipherText - not built yet";
    return QString();
}
