#include "app/runmodes/KelvoranFrontendMainRunnable.h"

#include "app/NullEventMessageCloser.h"
#include "app/PrivateRuntimeDirectory.h"
#include "gui/MessageBoxBuilder.h"
#include "gui/shell/KelvoranFrontendRunnable.h"
#include "messaging/BackendMessageFactory.h"
#include "messaging/FrontendMessageFactory.h"
#include "messaging/WebSocketClientImpl.h"
#include "settings/GuiSettings.h"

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
    WebSocketClientImpl client(
        frontendFactory, backendFactory, m_address, m_port, true, PrivateRuntimeDirectory::path());
    client.connectToServer();
    int exitCode = 0;
    {
        KelvoranFrontendRunnable gui(&client, m_services.os(), m_services.dnsStack(),
            m_services.networkAccessManager(), m_services.lifeCycleClient(),
            m_services.webConfigSource(), m_services.whatIsMyLocation(), m_services.whatIsMyIp(),
            m_services.apiClient());
        // The socket reports a connection that never opened as its close and
        // then the error, and a lost one as an error (the peer closed) and
        // then its close: the box tells which of the two happened.
        bool attached = false;
        QObject::connect(
            &client, &WebSocketClientImpl::connected, &client, [&attached] { attached = true; },
            Qt::DirectConnection);
        QObject::connect(
            &client, &WebSocketClientImpl::disconnected, &client,
            [this, &gui, &attached] {
                if (attached)
                    endAfterBox(gui, QStringLiteral("Kelvoran Service was disconnected."),
                        QStringLiteral("Kelvoran disconnected"), QString());
            },
            Qt::DirectConnection);
        QObject::connect(
            &client, &WebSocketClientImpl::errorReceived, &client,
            [this, &gui, &attached] {
                if (!attached)
                    endAfterBox(gui, QStringLiteral("Connection error with Kelvoran Service."),
                        QStringLiteral("Kelvoran error"),
                        QStringLiteral("See the log for more details."));
            },
            Qt::DirectConnection);
        exitCode = gui.run();
    }
    // The windows leave with deleteLater and reach the backend through the
    // client until then.
    RunModeServices::releaseDeferred();
    return exitCode;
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
