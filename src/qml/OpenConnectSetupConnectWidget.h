#pragma once

#include "qml/AbstractSetupConnectWidget.h"

class ConnectVia;
class QmlGuiConnectModel;

// The option rows of OpenConnect: its protocol.
class OpenConnectSetupConnectWidget : public AbstractSetupConnectWidget {
public:
    explicit OpenConnectSetupConnectWidget(QmlGuiConnectModel *model) : m_model(model) { }

    void loadSettings(const ServerSiteInterface &site) override;
    void setServerSite(const ServerSiteInterface &site, const GuiServerFilter &filter) override;
    void updateModel(const ServerSiteInterface &site) override;
    OpenVpnConfigCipher selectedCipher() const override;
    QString cipherText() const override;

private:
    // The entries of the site; the entry of the kind keep is selected.
    void fillProtocols(const ServerSiteInterface &site, const ConnectVia *keep);

    // Not owned: the model outlives every strategy.
    QmlGuiConnectModel *m_model;
};
