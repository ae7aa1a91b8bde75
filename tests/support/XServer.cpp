/*
 * Starts Xvfb as a child process, reads the display number it chose from its standard output, and
 * ends it with the object.
 */
#include "XServer.h"

#include "TestTime.h"

#include <unistd.h>

namespace kelvoran::test {

XServer::XServer(const QStringList &arguments)
{
    const QStringList server
        = QStringList { "Xvfb", "-displayfd", "1", "-nolisten", "tcp" } + arguments;
    // The shell execs the server in place, so terminate() reaches Xvfb itself.
    if (geteuid() == 0)
        m_server.start("unshare",
            QStringList {
                "--mount", "sh", "-c", "mount -t tmpfs kelvoran-x /tmp && exec \"$@\"", "sh" }
                + server);
    else
        m_server.start(server.first(), server.mid(1));
    // The number comes once the server takes connections.
    while (m_server.waitForReadyRead(scaled(30000))) {
        // A read may bring part of the number, so nothing is taken before the newline.
        if (m_server.canReadLine()) {
            m_display = ':' + QString::fromLatin1(m_server.readLine().trimmed());
            break;
        }
    }
}

XServer::~XServer()
{
    end();
}

void XServer::end()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(scaled(10000))) {
        m_server.kill();
        m_server.waitForFinished(scaled(10000));
    }
}

} // namespace kelvoran::test
