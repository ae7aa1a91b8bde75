#include "runmodes/KelvoranMainRunnable.h"

#include "base/QuitApplicationException.h"
#include "base/RunnableException.h"
#include "events/SigTermHandlerHolderImpl.h"
#include "gui/MessageBoxBuilder.h"
#include "gui/NullEventMessageCloser.h"
#include "logging/DisplayLossWatch.h"
#include "messaging/BackendMessageFactory.h"
#include "messaging/DirectClientImpl.h"
#include "messaging/DirectServerImpl.h"
#include "messaging/FrontendMessageFactory.h"
#include "messaging/WebSocketClientImpl.h"
#include "messaging/WebSocketServerImpl.h"
#include "os/linux/MachineLock.h"
#include "os/linux/onTerminationSignal.h"
#include "privileges/PrivateRuntimeDirectory.h"
#include "privileges/takeMachineLock.h"
#include "protection/IpTablesWebSocketGuard.h"
#include "protection/SavedCleanUpChoices.h"
#include "runmodes/VpnBackendRunnable.h"
#include "settings/GuiSettings.h"
#include "shell/KelvoranFrontendRunnable.h"

#include <QDebug>
#include <QScopeGuard>
#include <unistd.h>

KelvoranMainRunnable::KelvoranMainRunnable(
    bool testEnvironment, const NegotiationTimeouts &negotiationTimeouts)
    : m_negotiator(negotiationTimeouts),
      m_services(testEnvironment, std::make_unique<SigTermHandlerHolderImpl>()),
      m_testEnvironment(testEnvironment)
{
}

void KelvoranMainRunnable::enableMultiWindow()
{
    m_multiWindow = true;
}

void KelvoranMainRunnable::enableWebSocket(quint16 port)
{
    m_webSocket = true;
    m_webSocketPort = port;
}

int KelvoranMainRunnable::run()
{
    // A logout that ends the display first leaves no one to quit the client:
    // what the engine laid goes through the clean-up, as on a termination
    // signal, rather than staying with Qt's exit.
    const DisplayLossWatch displayWatch(
        [] { restartIntoCleanUp("The display closed: ending through the clean-up"); });
    const QString runtimeDirectory = PrivateRuntimeDirectory::require();
    // Held while the backend lives, so let go only after the server, which
    // takes the backend with it, is gone.
    const auto releaseMachineLock = qScopeGuard([] { MachineLock::release(); });
    FrontendMessageFactory frontendFactory;
    BackendMessageFactory backendFactory;
    // Goes once the server has stopped listening.
    std::unique_ptr<IpTablesWebSocketGuard> webSocketGuard;
    // Declared so that the client goes before the server, which takes the
    // backend with it.
    std::unique_ptr<MessagePassingServer> server;
    std::unique_ptr<MessagePassingClient> client;
    if (m_webSocket) {
        const QHostAddress loopback(QHostAddress::LocalHost);
        server = std::make_unique<WebSocketServerImpl>(QStringLiteral("KelvoranService"),
            QWebSocketServer::NonSecureMode, loopback, m_webSocketPort, false, frontendFactory,
            backendFactory, runtimeDirectory);
        client = std::make_unique<WebSocketClientImpl>(
            frontendFactory, backendFactory, loopback, m_webSocketPort, true, runtimeDirectory);
    } else {
        auto direct = std::make_unique<DirectServerImpl>();
        client = std::make_unique<DirectClientImpl>(*direct);
        server = std::move(direct);
    }

    if (!m_negotiator.serverNegotiation())
        throw QuitApplicationException(
            QStringLiteral(
                "Error: server negotiation failed. Please check the log for more details"),
            0);
    // Before the backend removes any leftover: what another user's running
    // client laid is not left over.
    takeMachineLock();
    // What the clean-up after this run needs, where it reads nothing of the
    // user's: it is this run's alone now.
    QString recordProblem;
    if (!SavedCleanUpChoices::write(
            GuiSettings().logHandlerOption(), runtimeDirectory, &recordProblem))
        qWarning().noquote() << "The clean-up will not know where this run logged: "
                + recordProblem;
    // Only now, with no other client running, is the guard's chain ours.
    if (m_webSocket)
        webSocketGuard = std::make_unique<IpTablesWebSocketGuard>(
            QHostAddress(QHostAddress::LocalHost), m_webSocketPort, getuid());

    VpnBackendRunnable backend(
        server.get(), m_services.dnsStack(), m_services.os(), m_services.networkAccessManager(),
        m_services.lifeCycleClient(), m_testEnvironment, m_services.webConfigSource(),
        m_services.whatIsMyLocation(), m_services.whatIsMyIp(), [] { checkConfigFileWritable(); },
        [] {}, m_services.handlers(), m_services.apiClient());
    QObject::connect(&m_negotiator, &ClientServerNegotiator::exitApplication, &backend,
        &VpnBackendRunnable::onExitApplication);
    backend.start();
    client->connectToServer();

    if (!m_negotiator.clientNegotiation())
        throw RunnableException(
            QStringLiteral(
                "Error: client negotiation failed. Please check the log for more details"),
            11);

    int exitCode = 0;
    {
        KelvoranFrontendRunnable gui(client.get(), m_services.os(), m_services.dnsStack(),
            m_services.networkAccessManager(), m_services.lifeCycleClient(),
            m_services.webConfigSource(), m_services.whatIsMyLocation(), m_services.whatIsMyIp(),
            m_services.apiClient());
        if (m_multiWindow)
            gui.enableMultiWindow();
        QObject::connect(&m_negotiator, &ClientServerNegotiator::exitApplication, &gui,
            &KelvoranFrontendRunnable::onExitApplication);
        exitCode = gui.run();
    }
    // The windows and the tray icon leave with deleteLater and reach the
    // backend through the client until then.
    RunModeServices::releaseDeferred();
    return exitCode;
}

void KelvoranMainRunnable::checkConfigFileWritable()
{
    GuiSettings settings;
    qDebug() << "Configfile stored in: " << settings.fileName();
    if (settings.isWritable())
        return;
    qDebug() << "The config file is not writable!";
    // What is wrong with the file she has, not only where to look.
    const QString problem = settings.problem();
    const int answer = MessageBoxBuilder::exec(nullptr,
        QStringLiteral("Kelvoran is not able to write its preferences.\nPlease check the writable "
                       "permissions of your config file:\n")
            + settings.fileName()
            + (problem.isEmpty() ? QString() : QStringLiteral("\n\nWhat is wrong: ") + problem),
        QMessageBox::Yes | QMessageBox::No, 2,
        QStringLiteral("Do you want Kelvoran try to fix it?"), QString(), QMessageBox::No, 0,
        QSharedPointer<NullEventMessageCloser>::create());
    if (answer != QMessageBox::Yes) {
        qDebug() << "Default action: the user will check the preference file permission";
        return;
    }
    qDebug() << "Try to recover the preference file writable permission";
    QString failure;
    if (settings.rewriteFile(&failure))
        return;
    // Only a file she may read is rewritten as hers: of anything else (a
    // FIFO, a directory, a file she may not read) the client cannot know the
    // settings, so it says why and what she can do.
    MessageBoxBuilder::exec(nullptr,
        QStringLiteral("The recovery process failed.\nKelvoran cannot fix %1 itself: %2.\n\nPut a "
                       "settings file of yours there, or remove what is there so that Kelvoran "
                       "makes a new one, and start Kelvoran again. Until then Kelvoran keeps no "
                       "change you make.")
            .arg(settings.fileName(), failure),
        QMessageBox::Ok, 0, QString(), QString(), QMessageBox::NoButton, 0,
        QSharedPointer<NullEventMessageCloser>::create());
}
