/*
 * Declares a thin dialog around the entry form, which holds the whole state of the entry.
 */
#pragma once

#include "dialogs/CustomServerEntryDialog.h"
#include "model/WireGuardConfig.h"

class PersonalRemoteVpnEntryWidget;

// The entry dialog of one personal remote VPN.
class PersonalRemoteVpnEntryDialog : public CustomServerEntryDialog {
    Q_OBJECT

public:
    explicit PersonalRemoteVpnEntryDialog(QWidget *parent = nullptr);

    WireGuardConfig entry() const;
    bool isSetAsDefault() const;

private:
    // Created in the constructor with a Qt parent, which deletes it.
    PersonalRemoteVpnEntryWidget *m_personalRemoteVpnEntryWidget = nullptr;
};
