#pragma once

#include "qml/AbstractSetupConnectWidget.h"

class QmlGuiConnectModel;

// The option rows of WireGuard: its port.
class WireGuardSetupConnectWidget : public AbstractSetupConnectWidget {
public:
    explicit WireGuardSetupConnectWidget(QmlGuiConnectModel *model) : m_model(model) { }

    void loadSettings(const ServerSiteInterface &site) override;
    void setServerSite(const ServerSiteInterface &site, const GuiServerFilter &filter) override;
    void updateModel(const ServerSiteInterface &site) override;
    OpenVpnConfigCipher selectedCipher() const override;
    QString cipherText() const override;

private:
    // The ports of the site; the entry equal to keep is selected.
    void fillPorts(const ServerSiteInterface &site, int keep);

    // Not owned: the model outlives every strategy.
    QmlGuiConnectModel *m_model;
};
