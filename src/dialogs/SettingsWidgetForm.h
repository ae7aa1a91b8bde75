#pragma once

#include "ui_SettingsWidgetAccountPage.h"
#include "ui_SettingsWidgetFirewallPage.h"
#include "ui_SettingsWidgetFrame.h"
#include "ui_SettingsWidgetGeneralPage.h"
#include "ui_SettingsWidgetNetworkPage.h"
#include "ui_SettingsWidgetServerSitesPage.h"
#include "ui_SettingsWidgetUtilitiesPage.h"
#include "ui_SettingsWidgetVpnPage.h"

// The static widget tree of the settings widget: the frame with its page
// buttons and dialog buttons, and the seven pages, each kept in its own
// Designer file. The object names are a contract: the widget's slots connect
// to them by name and the sections and style sheets find them by it. The
// widgets belong to the widget they are set up on; this object only points at
// them, each by its object name.
// The proxy address is a plain line edit, not the IPv4 editor: the proxy may
// be a host name or an IPv6 address, which the VPN section checks. The kill
// switch caption runs over two lines and the DNS list's Edit button shares the
// combo box's cell: either in one would leave the DNS box too little room at
// the dialog's default width.
class SettingsWidgetForm : public Ui::SettingsWidgetFrame,
                           public Ui::SettingsWidgetGeneralPage,
                           public Ui::SettingsWidgetUtilitiesPage,
                           public Ui::SettingsWidgetNetworkPage,
                           public Ui::SettingsWidgetFirewallPage,
                           public Ui::SettingsWidgetVpnPage,
                           public Ui::SettingsWidgetServerSitesPage,
                           public Ui::SettingsWidgetAccountPage {
public:
    // Builds the tree, applies the texts, shows the "firewall" page and
    // connects the widget's slots by name.
    void setupUi(QWidget *settingsWidget);
    // Every text, title, placeholder and combo item, in the context
    // "SettingsWidget".
    void retranslateUi(QWidget *settingsWidget);
};
