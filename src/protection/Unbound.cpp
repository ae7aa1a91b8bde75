#include "Unbound.h"

#include "os/linux/LookUpPorts.h"
#include "os/linux/PrivilegedPortWindow.h"
#include "protection/UnboundAsyncQuery.h"

#include <QDebug>
#include <optional>

#include <unbound.h>

Unbound::Unbound()
{
    // Polled also without a context: its refused queries must still leave
    // the pending list, or the timer would run for the object's whole life.
    connect(&m_pollTimer, &QTimer::timeout, this, &Unbound::processReplies, Qt::DirectConnection);
    m_context = ub_ctx_create();
    if (!m_context) {
        qWarning("Unbound: Error: could not create unbound context\n");
        return;
    }
    ub_ctx_async(m_context, 1);
    // Queries leave from the look-ups' own ports, the only ones the
    // attempt's guard lets ask the name servers.
    const LookUpPorts ports = LookUpPorts::get();
    const QByteArray permitted
        = QByteArray::number(ports.first()) + '-' + QByteArray::number(ports.last());
    if (ub_ctx_set_option(m_context, "outgoing-port-avoid:", "0-65535") != 0
        || ub_ctx_set_option(m_context, "outgoing-port-permit:", permitted.constData()) != 0)
        qWarning("Unbound: Error: could not choose the ports of the look-ups");
}

Unbound::~Unbound()
{
    // Each query cancels itself in the library before the context goes.
    m_pending.clear();
    if (m_context) {
        ub_ctx_delete(m_context);
        m_context = nullptr;
    }
}

void Unbound::setForwarders(const QList<QHostAddress> &forwarders)
{
    if (!m_context)
        return;
    if (forwarders.isEmpty()) {
        qDebug() << "Unbound: Using no forwarders";
        return;
    }
    qDebug() << "Unbound: Using forwarders" << forwarders;
    for (const QHostAddress &forwarder : forwarders)
        ub_ctx_set_fwd(m_context, forwarder.toString().toUtf8().constData());
}

UnboundAsyncQuery *Unbound::resolveAsync(const QString &name)
{
    if (!m_pollTimer.isActive())
        m_pollTimer.start(pollIntervalMs);
    // The library's thread, which binds the look-ups' ports, is started by
    // the first query submitted and takes this thread's capabilities.
    std::optional<PrivilegedPortWindow> window;
    if (LookUpPorts::get().arePrivileged())
        window.emplace();
    m_pending.push_back(std::make_unique<UnboundAsyncQuery>(m_context, name, A, nullptr));
    return m_pending.back().get();
}

void Unbound::processReplies()
{
    if (m_context) {
        qDebug() << "Unbound: ub_process()";
        const int result = ub_process(m_context);
        if (result != 0)
            qWarning() << "Unbound: error calling up_process(): " << ub_strerror(result);
    }

    // Handlers run above may have appended new queries; those stay pending.
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if ((*it)->isFinished()) {
            it = m_pending.erase(it);
            continue;
        }
        qDebug() << "Unbound:" << (*it)->name() << "started at:" << (*it)->startTime();
        ++it;
    }
    qDebug() << "Unbound: dns queries left:" << m_pending.size();
    if (m_pending.empty())
        m_pollTimer.stop();
}
