#include "dialogs/SettingsWidgetForm.h"

void SettingsWidgetForm::setupUi(QWidget *settingsWidget)
{
    SettingsWidgetFrame::setupUi(settingsWidget);
    SettingsWidgetGeneralPage::setupUi(general);
    SettingsWidgetUtilitiesPage::setupUi(utilities);
    SettingsWidgetNetworkPage::setupUi(network);
    SettingsWidgetFirewallPage::setupUi(firewall);
    SettingsWidgetVpnPage::setupUi(vpn);
    SettingsWidgetServerSitesPage::setupUi(serverSites);
    SettingsWidgetAccountPage::setupUi(account);
    // Once, when every page exists: the widget's slots name widgets of all
    // of them, and a second pass would connect the frame's slots twice.
    QMetaObject::connectSlotsByName(settingsWidget);
}

void SettingsWidgetForm::retranslateUi(QWidget *settingsWidget)
{
    SettingsWidgetFrame::retranslateUi(settingsWidget);
    SettingsWidgetGeneralPage::retranslateUi(general);
    SettingsWidgetUtilitiesPage::retranslateUi(utilities);
    SettingsWidgetNetworkPage::retranslateUi(network);
    SettingsWidgetFirewallPage::retranslateUi(firewall);
    SettingsWidgetVpnPage::retranslateUi(vpn);
    SettingsWidgetServerSitesPage::retranslateUi(serverSites);
    SettingsWidgetAccountPage::retranslateUi(account);
}
