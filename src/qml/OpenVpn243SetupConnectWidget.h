/*
 * Declares the OpenVPN variant of the setup widget interface, with QmlGuiConnectModel as the place
 * where the rows are kept. A site and a filter come in through the overrides, and the private
 * steps fill the protocol, port and cipher rows before the tunnel options.
 */
#pragma once

#include "qml/AbstractSetupConnectWidget.h"

// Forward declarations are enough, because this header uses both types only in function
// declarations.
class ConnectVia;
class OpenVpn24ConnectionSettings;

// The option rows of OpenVPN: protocol, port, cipher and the three obfuscation tunnels.
class OpenVpn243SetupConnectWidget : public AbstractSetupConnectWidget {
public:
    using AbstractSetupConnectWidget::AbstractSetupConnectWidget;

    void loadSettings(const ServerSiteInterface &site) override;
    void setServerSite(const ServerSiteInterface &site, const GuiServerFilter &filter) override;
    void updateModel(const ServerSiteInterface &site) override;
    OpenVpnConfigCipher selectedCipher() const override;
    QString cipherText() const override;

private:
    // Protocol, port and cipher rows; each step reads what the previous left in the model.
    void updateOptionRows(const ServerSiteInterface &site, const GuiServerFilter &filter,
        const OpenVpn24ConnectionSettings &choice);
    // Returned by value although the type is only forward declared here: code that defines or
    // calls this needs the full type.
    OpenVpn24ConnectionSettings currentChoice() const;
    const ConnectVia *selectedConnectVia() const;
    void fillProtocols(const ServerSiteInterface &site);
    void selectProtocol(const OpenVpn24ConnectionSettings &choice, const GuiServerFilter &filter);
    void fillPorts(const ServerSiteInterface &site);
    void selectPort(const ServerSiteInterface &site, const GuiServerFilter &filter,
        const OpenVpn24ConnectionSettings &choice);
    void updateCiphers(const ServerSiteInterface &site, const OpenVpn24ConnectionSettings &choice);
    void updateSecureTunnels(const ServerSiteInterface &site, const GuiServerFilter &filter,
        const OpenVpn24ConnectionSettings &choice, int mode, int wsTunnelPort);
    bool offersWsTunnel(const ServerSiteInterface &site) const;
};
