/*
 * Builds the web clients and the handler list that a run mode shares, and takes them down in a
 * fixed order. The clients work on raw pointers to the network access manager held here, so they
 * must not outlive it. Deletions requested with deleteLater are forced through by releaseDeferred,
 * which the run modes also call once their GUI is gone.
 */
#include "runmodes/RunModeServices.h"

#include "events/HandlerList.h"
#include "openvpn/KelvoranAPIClientHandler.h"
#include "protection/createOsAbstraction.h"
#include "web/ClientConstants.h"
#include "web/KelvoranAPIClient.h"
#include "web/LifeCycleClient.h"
#include "web/ProgramVersion.h"
#include "web/ServiceHosts.h"
#include "web/WebConfigSource.h"
#include "web/WhatIsMyIp.h"
#include "web/WhatIsMyLocation.h"

#include <QCoreApplication>

namespace {

// Host and path are joined as they are, so the path has to bring its leading slash.
QString serviceUrl(WebService service, const QString &path)
{
    return QStringLiteral("https://") + ServiceHosts::host(service) + path;
}

} // namespace

const QString RunModeServices::programName = QStringLiteral("KelvoranDesktop");

// Delivers the calling thread's pending deletions without an event loop; a chain deeper than five
// rounds stays queued.
void RunModeServices::releaseDeferred()
{
    // A deleted object may leave further ones to deleteLater.
    for (int round = 0; round < 5; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The DNS stack takes its pointer from m_os, so m_os has to be declared before it in the class.
RunModeServices::RunModeServices(
    bool testEnvironment, std::unique_ptr<SigTermHandlerHolder> sigTermHandler)
    : m_os(createOsAbstraction(std::move(sigTermHandler))),
      m_dnsStack(m_os.get()),
      m_handlers(QSharedPointer<HandlerList>::create())
{
    const SemanticVersion version = ProgramVersion::version();
    m_lifeCycleClient = std::make_unique<LifeCycleClient>(&m_networkAccessManager, programName,
        version, serviceUrl(WebService::Version, QStringLiteral("/lifecycle/")),
        ClientConstants::checksumKey(), QString());
    // Only this address depends on testEnvironment; the other services use the same ones either
    // way.
    m_webConfigSource
        = std::make_unique<WebConfigSource>(&m_networkAccessManager, programName, version,
            serviceUrl(WebService::Update,
                testEnvironment ? QStringLiteral("/test/Config/default.txt")
                                : QStringLiteral("/Config/default.txt")));
    m_whatIsMyLocation
        = std::make_unique<WhatIsMyLocation>(&m_networkAccessManager, programName, version,
            serviceUrl(WebService::Geolocation, QStringLiteral("/cgi-bin/whatismylocation.pl")));
    m_whatIsMyIp = std::make_unique<WhatIsMyIp>(&m_networkAccessManager, programName, version,
        serviceUrl(WebService::PublicIp, QStringLiteral("/cgi-bin/whatismyip.pl")));
    m_whatIsMyIp->setRouting(m_os.get());
    m_apiClient = std::make_unique<KelvoranAPIClient>(
        serviceUrl(WebService::AccountApi, QStringLiteral("/queryuser.php")),
        &m_networkAccessManager, programName, ProgramVersion::text());
    // With deleteLater as deleter, dropping the last reference only posts the deletion, which the
    // destructor then has to deliver.
    m_handlers->append(QSharedPointer<KelvoranAPIClientHandler>(
        new KelvoranAPIClientHandler(*m_apiClient), &QObject::deleteLater));
}

RunModeServices::~RunModeServices()
{
    // The handler asks the account client until it is gone.
    m_handlers.reset();
    // Deletes the handler while the account client it refers to still exists.
    releaseDeferred();
    m_apiClient.reset();
    m_whatIsMyIp.reset();
    m_whatIsMyLocation.reset();
    m_webConfigSource.reset();
    m_lifeCycleClient.reset();
    // Whatever the clients left to deleteLater goes here, before the members they used are
    // destroyed after this body.
    releaseDeferred();
}
