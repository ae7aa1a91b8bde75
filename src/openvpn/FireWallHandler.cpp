#include "openvpn/FireWallHandler.h"

#include "events/UpDownEnvironment.h"
#include "protection/IpTablesRemovalBatch.h"
#include "protection/VpnInterface.h"
#include "serverlist/Remote.h"

#include <QDebug>
#include <utility>

FireWallHandler::FireWallHandler(
    QSharedPointer<VpnInterface> interface, QSharedPointer<ConnectionParameters> parameters)
    : m_interface(std::move(interface)), m_parameters(std::move(parameters))
{
    m_retirement.setSingleShot(true);
    m_retirement.setInterval(0);
    QObject::connect(&m_retirement, &QTimer::timeout, &m_retirement, [this] { dropRetired(); });
}

FireWallHandler::~FireWallHandler()
{
    releaseGuard();
}

void FireWallHandler::holdAttemptGuard(QSharedPointer<LanBlokerAbstract> guard,
    std::function<QSharedPointer<LanBlokerAbstract>()> narrowed)
{
    m_guard = std::move(guard);
    m_narrowed = m_guard ? std::move(narrowed) : nullptr;
}

void FireWallHandler::onOpenVpnStarted(QProcess &)
{
    // A look-up of the start (a proxy's name) is over by now.
    narrowAttemptGuard();
}

void FireWallHandler::narrowAttemptGuard()
{
    // A tunnel given its server before its program holds its own guard already.
    const auto narrowed = std::exchange(m_narrowed, nullptr);
    if (!narrowed || !m_server.isEmpty())
        return;
    // The new guard is in force before the old one goes.
    if (QSharedPointer<LanBlokerAbstract> next = narrowed()) {
        qDebug() << "Firewall: the look-ups of the start are over";
        retire(std::exchange(m_guard, std::move(next)));
    }
}

void FireWallHandler::onRemote(Remote &remote)
{
    // The tunnel manager's handler, before this one, has given the interface
    // the server; nothing of the tunnel leaves before this query is answered,
    // and the wrappers after this handler go to the same address. The look-ups
    // of a proxy's name are done by then.
    if (m_guard && remote.host() == m_server)
        return;
    m_server = remote.host();
    m_narrowed = nullptr;
    qDebug().noquote() << "Firewall: kill switch armed while connecting to " + m_server;
    m_connecting = true;
    replaceGuard();
}

void FireWallHandler::onUp(UpDownEnvironment &environment)
{
    m_interface->setInterfaceName(environment.deviceName());
    if (m_connecting)
        widenGuard();
}

void FireWallHandler::onState(OpenVpnState &state)
{
    OpenVpnStateHandler::dispatch(*this, state);
}

void FireWallHandler::onConnected(OpenVpnState &)
{
    if (!m_guard || m_connecting)
        widenGuard();
    // After the handlers that report the state.
    if (!m_retired.isEmpty())
        m_retirement.start();
}

void FireWallHandler::onOpenVpnFailedToStart()
{
    releaseGuard();
}

void FireWallHandler::onOpenVpnTerminated()
{
    releaseGuard();
}

void FireWallHandler::widenGuard()
{
    // Made for the device and remote the interface knows now; when the
    // firewall tools fail, the next device or CONNECTED tries again.
    if (replaceGuard())
        m_connecting = false;
}

bool FireWallHandler::replaceGuard()
{
    // The new guard is in force before the old one goes, so nothing passes
    // in between; when none can be made the old one, stricter, stays.
    QSharedPointer<LanBlokerAbstract> next = m_interface->createLanBlocker();
    if (!next)
        return false;
    retire(std::exchange(m_guard, std::move(next)));
    return true;
}

void FireWallHandler::retire(QSharedPointer<LanBlokerAbstract> guard)
{
    if (guard)
        m_retired.append(std::move(guard));
}

void FireWallHandler::dropRetired()
{
    // Their rules go in one firewall run per family.
    const IpTablesRemovalBatch batch;
    while (!m_retired.isEmpty())
        m_retired.removeFirst();
}

void FireWallHandler::releaseGuard()
{
    m_connecting = false;
    m_server.clear();
    m_narrowed = nullptr;
    m_retirement.stop();
    // The retired guards' rules and the last guard's chains go together.
    const IpTablesRemovalBatch batch;
    dropRetired();
    // Emptied before the guard goes: its destructor runs iptables.
    const QSharedPointer<LanBlokerAbstract> guard = std::move(m_guard);
    m_guard.reset();
}
