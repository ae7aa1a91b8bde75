#pragma once

#include "qml/AbstractSetupConnectWidget.h"

// The option rows of WireGuard: its port.
class WireGuardSetupConnectWidget : public AbstractSetupConnectWidget {
public:
    using AbstractSetupConnectWidget::AbstractSetupConnectWidget;

    void loadSettings(const ServerSiteInterface &site) override;
    void setServerSite(const ServerSiteInterface &site, const GuiServerFilter &filter) override;

private:
    // The ports of the site; the entry equal to keep is selected.
    void fillPorts(const ServerSiteInterface &site, int keep);
};
