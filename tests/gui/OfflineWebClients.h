#pragma once

#include "gui/RefusingNetworkAccessManagerFactory.h"
#include "web/KelvoranAPIClient.h"
#include "web/LifeCycleClient.h"

#include <QNetworkAccessManager>
#include <memory>

namespace kelvoran::test {

// The web clients a main window is given, real ones on a network manager
// that refuses every request before a byte is sent: the version check each
// window starts reaches nothing, and the account client's signals can be
// emitted by the test.
struct OfflineWebClients {
    OfflineWebClients() = default;
    OfflineWebClients(const OfflineWebClients &) = delete;
    OfflineWebClients &operator=(const OfflineWebClients &) = delete;
    ~OfflineWebClients() = default;

    std::unique_ptr<QNetworkAccessManager> manager { RefusingNetworkAccessManagerFactory().create(
        nullptr) };
    LifeCycleClient versionClient { manager.get(), QStringLiteral("KelvoranDesktop"),
        SemanticVersion(1, 2, 3), QStringLiteral("https://version.invalid/lifecycle/"), QString(),
        QString() };
    KelvoranAPIClient apiClient { QStringLiteral("https://api.invalid/queryuser.php"),
        manager.get(), QStringLiteral("KelvoranDesktop"), QStringLiteral("1.2.3") };
};

} // namespace kelvoran::test
