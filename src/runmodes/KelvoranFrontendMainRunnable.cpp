#include "runmodes/KelvoranFrontendMainRunnable.h"

#include "gui/MessageBoxBuilder.h"
#include "gui/NullEventMessageCloser.h"
#include "messaging/BackendMessageFactory.h"
#include "messaging/FrontendMessageFactory.h"
#include "messaging/WebSocketClientImpl.h"
#include "privileges/PrivateRuntimeDirectory.h"
#include "settings/GuiSettings.h"
#include "shell/KelvoranFrontendRunnable.h"

KelvoranFrontendMainRunnable::KelvoranFrontendMainRunnable(
    const QHostAddress &address, quint16 port, bool testEnvironment)
    : m_address(address), m_port(port), m_services(testEnvironment)
{
    GuiSettings().migrate();
}

int KelvoranFrontendMainRunnable::run()
{
    FrontendMessageFactory frontendFactory;
    BackendMessageFactory backendFactory;
    WebSocketClientImpl client(frontendFactory, backendFactory, m_address, m_port, true,
        PrivateRuntimeDirectory::require());
    client.connectToServer();
    int exitCode = 0;
    {
        KelvoranFrontendRunnable gui(&client, m_services.os(), m_services.dnsStack(),
            m_services.networkAccessManager(), m_services.lifeCycleClient(),
            m_services.webConfigSource(), m_services.whatIsMyLocation(), m_services.whatIsMyIp(),
            m_services.apiClient());
        QObject::connect(
            &client, &WebSocketClientImpl::connected, &client, [this] { m_attached = true; },
            Qt::DirectConnection);
        QObject::connect(
            &client, &WebSocketClientImpl::disconnected, &client,
            [this, &gui] { onServiceDisconnected(gui); }, Qt::DirectConnection);
        QObject::connect(
            &client, &WebSocketClientImpl::errorReceived, &client,
            [this, &gui](int error) { onServiceError(gui, error); }, Qt::DirectConnection);
        exitCode = gui.run();
    }
    // The windows leave with deleteLater and reach the backend through the
    // client until then.
    RunModeServices::releaseDeferred();
    return exitCode;
}

// The socket's signals come in either order: a connection that never came up
// ends with a disconnection before its error, a backend that went away closes
// the socket under us, reported as an error before the disconnection. What the
// user is told depends on whether the GUI had been attached.
void KelvoranFrontendMainRunnable::onServiceDisconnected(KelvoranFrontendRunnable &gui)
{
    if (!m_attached) {
        reportConnectionError(gui);
        return;
    }
    endAfterBox(gui, QStringLiteral("Kelvoran Service was disconnected."),
        QStringLiteral("Kelvoran disconnected"), QString());
}

void KelvoranFrontendMainRunnable::onServiceError(KelvoranFrontendRunnable &gui, int error)
{
    if (m_attached && error == QAbstractSocket::RemoteHostClosedError) {
        onServiceDisconnected(gui);
        return;
    }
    reportConnectionError(gui);
}

void KelvoranFrontendMainRunnable::reportConnectionError(KelvoranFrontendRunnable &gui)
{
    endAfterBox(gui, QStringLiteral("Connection error with Kelvoran Service."),
        QStringLiteral("Kelvoran error"), QStringLiteral("See the log for more details."));
}

void KelvoranFrontendMainRunnable::endAfterBox(KelvoranFrontendRunnable &gui, const QString &text,
    const QString &title, const QString &informativeText)
{
    // One box and one end, however many reports the connection's end brings.
    if (m_ending)
        return;
    m_ending = true;
    MessageBoxBuilder::exec(nullptr, text, QMessageBox::Ok, 4, informativeText, title,
        QMessageBox::NoButton, 0, QSharedPointer<NullEventMessageCloser>::create());
    gui.onExitApplication();
}
