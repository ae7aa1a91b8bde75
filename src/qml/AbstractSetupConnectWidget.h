#pragma once

#include "model/OpenVpnConfigCipher.h"

#include <QString>

class GuiServerFilter;
class ServerSiteInterface;

// Fills the connect screen's option rows of one tunnel type. Keeps no state of
// its own: what it decides goes into the model, what it needs it reads back.
class AbstractSetupConnectWidget {
public:
    virtual ~AbstractSetupConnectWidget() = default;

    // The rows for the site, with the choice stored in the settings.
    virtual void loadSettings(const ServerSiteInterface &site) = 0;
    // The rows for another site, keeping the choice shown now.
    virtual void setServerSite(const ServerSiteInterface &site, const GuiServerFilter &filter) = 0;
    // The information flags from the current choice.
    virtual void updateModel(const ServerSiteInterface &site) = 0;
    virtual OpenVpnConfigCipher selectedCipher() const = 0;
    virtual QString cipherText() const = 0;
};
