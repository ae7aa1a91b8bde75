#pragma once

#include "qml/AbstractSetupConnectWidget.h"

class QmlGuiConnectModel;

// The option rows of OpenVPN: protocol, port, cipher and the three obfuscation tunnels.
class OpenVpn243SetupConnectWidget : public AbstractSetupConnectWidget {
public:
    explicit OpenVpn243SetupConnectWidget(QmlGuiConnectModel *model) : m_model(model) { }

    void loadSettings(const ServerSiteInterface &site) override;
    void setServerSite(const ServerSiteInterface &site, const GuiServerFilter &filter) override;
    void updateModel(const ServerSiteInterface &site) override;
    OpenVpnConfigCipher selectedCipher() const override;
    QString cipherText() const override;

private:
    // Not owned: the model outlives every strategy.
    QmlGuiConnectModel *m_model;
};
