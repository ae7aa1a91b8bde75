#pragma once

#include "qml/AbstractSetupConnectWidget.h"

class QmlGuiConnectModel;

// The option rows of IPsec, which has none.
class NullSetupConnectWidget : public AbstractSetupConnectWidget {
public:
    explicit NullSetupConnectWidget(QmlGuiConnectModel *model) : m_model(model) { }

    void loadSettings(const ServerSiteInterface &site) override;
    void setServerSite(const ServerSiteInterface &site, const GuiServerFilter &filter) override;
    void updateModel(const ServerSiteInterface &site) override;
    OpenVpnConfigCipher selectedCipher() const override;
    QString cipherText() const override;

private:
    // Not owned: the model outlives every strategy.
    QmlGuiConnectModel *m_model;
};
