#pragma once

#include "qml/AbstractSetupConnectWidget.h"

// The option rows of IPsec, which has none.
class NullSetupConnectWidget : public AbstractSetupConnectWidget {
public:
    using AbstractSetupConnectWidget::AbstractSetupConnectWidget;

    void loadSettings(const ServerSiteInterface &site) override;
    void setServerSite(const ServerSiteInterface &site, const GuiServerFilter &filter) override;
};
