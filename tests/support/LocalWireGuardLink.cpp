/*
 * Runs wireguard-go as a child process that holds a link for as long as the object lives.
 */
#include "LocalWireGuardLink.h"
#include "TestTime.h"

#include "ToolRun.h"

namespace kelvoran::test {

LocalWireGuardLink::LocalWireGuardLink(const QString &name) : m_name(name)
{
    m_daemon.setProcessChannelMode(QProcess::MergedChannels);
    // Does not wait for the link, so a test has to poll exists() before using it.
    m_daemon.start(QStringLiteral("wireguard-go"), { QStringLiteral("-f"), name });
}

LocalWireGuardLink::~LocalWireGuardLink()
{
    m_daemon.terminate();
    // Asks politely first and kills only after the timeout.
    if (!m_daemon.waitForFinished(kelvoran::test::scaled(5000))) {
        m_daemon.kill();
        m_daemon.waitForFinished(kelvoran::test::scaled(5000));
    }
}

QString LocalWireGuardLink::name() const
{
    return m_name;
}

bool LocalWireGuardLink::exists() const
{
    return runTool("ip", { "link", "show", m_name }) == 0;
}

bool LocalWireGuardLink::isRunning() const
{
    return m_daemon.state() != QProcess::NotRunning;
}

QString LocalWireGuardLink::daemonOutput()
{
    // Reading drains the buffer, so a second call returns only newer output.
    return QString::fromLocal8Bit(m_daemon.readAll());
}

} // namespace kelvoran::test
