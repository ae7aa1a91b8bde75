/*
 * Joins a host chosen by page with a fixed path to form an https address.
 */
#include "gui/ProviderWebPage.h"

#include "web/ServiceHosts.h"

namespace {

QString pathOf(ProviderPage page)
{
    switch (page) {
    case ProviderPage::SupportTicket:
        return QStringLiteral("/submitticket.php");
    case ProviderPage::WireGuardInstall:
        return QStringLiteral("/install/");
    case ProviderPage::WhatsMyIp:
        return QStringLiteral("/whats-my-ip.php");
    case ProviderPage::ChangePassword:
        return QStringLiteral("/clientarea.php?action=changepw");
    case ProviderPage::Invoices:
        return QStringLiteral("/clientarea.php?action=invoices");
    case ProviderPage::Home:
        return QStringLiteral("/");
    case ProviderPage::WebStore:
        return QStringLiteral("/store/personal-remote-vpn");
    }
    // Reached only by a value cast from outside the enumeration. Without a default case, compilers
    // can warn when a new page has no path.
    return QStringLiteral("/");
}

} // namespace

QUrl providerWebPage(ProviderPage page)
{
    const WebService service = page == ProviderPage::WireGuardInstall ? WebService::WireGuardInstall
                                                                      : WebService::Support;
    // Each path brings its own leading slash. Parsing the whole string makes the "?" in the
    // ChangePassword and Invoices paths start a query; as a pure path it would be encoded.
    return QUrl(QStringLiteral("https://") + ServiceHosts::host(service) + pathOf(page));
}
