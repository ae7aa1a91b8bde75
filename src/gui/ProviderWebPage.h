#pragma once

#include <QUrl>

// The provider's web pages the GUI links to.
enum class ProviderPage {
    SupportTicket,
    WireGuardInstall,
    WhatsMyIp,
    ChangePassword,
    Invoices,
    Home,
    WebStore,
};

// The https address of the page: the installation page on its own host, every
// other page on the support host (both hosts from ServiceHosts).
QUrl providerWebPage(ProviderPage page);
