#pragma once

#include "qml/AbstractSetupConnectWidget.h"

class ConnectVia;

// The option rows of OpenConnect: its protocol.
class OpenConnectSetupConnectWidget : public AbstractSetupConnectWidget {
public:
    using AbstractSetupConnectWidget::AbstractSetupConnectWidget;

    void loadSettings(const ServerSiteInterface &site) override;
    void setServerSite(const ServerSiteInterface &site, const GuiServerFilter &filter) override;

private:
    // The entries of the site; the entry of the kind keep is selected.
    void fillProtocols(const ServerSiteInterface &site, const ConnectVia *keep);
};
