#pragma once

#include "model/OpenVpnConfigCipher.h"

#include <QString>

class GuiServerFilter;
class QmlGuiConnectModel;
class ServerSiteInterface;

// Fills the connect screen's option rows of one tunnel type. Keeps no state of
// its own: what it decides goes into the model, what it needs it reads back.
class AbstractSetupConnectWidget {
public:
    // model: not owned; it outlives every strategy.
    explicit AbstractSetupConnectWidget(QmlGuiConnectModel *model) : m_model(model) { }
    virtual ~AbstractSetupConnectWidget() = default;

    // The rows for the site, with the choice stored in the settings.
    virtual void loadSettings(const ServerSiteInterface &site) = 0;
    // The rows for another site, keeping the choice shown now.
    virtual void setServerSite(const ServerSiteInterface &site, const GuiServerFilter &filter) = 0;
    // The information flags from the current choice; without options of
    // their own they are hidden.
    virtual void updateModel(const ServerSiteInterface &site);
    // No cipher unless the tunnel type offers a choice of ciphers.
    virtual OpenVpnConfigCipher selectedCipher() const;
    virtual QString cipherText() const;

protected:
    QmlGuiConnectModel *const m_model;
};
