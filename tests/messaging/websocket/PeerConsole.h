#pragma once

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <cstdio>
#include <functional>
#include <unistd.h>

#include "privileges/PrivateRuntimeDirectory.h"

// The console of the programs that stand in for the run modes: the test
// writes one order per line to standard input and reads what happened, one
// line each, from standard output.
namespace kelvoran::test {

inline void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Calls order for each line read; the end of input quits the application.
class PeerConsole : public QObject {
public:
    explicit PeerConsole(std::function<void(const QString &line)> order)
        : m_notifier(STDIN_FILENO, QSocketNotifier::Read), m_order(std::move(order))
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] {
            char buffer[4096];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) {
                m_notifier.setEnabled(false);
                QCoreApplication::quit();
                return;
            }
            m_pending.append(buffer, int(got));
            int end;
            while ((end = m_pending.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(m_pending.left(end));
                m_pending.remove(0, end + 1);
                m_order(line);
            }
        });
    }

private:
    QSocketNotifier m_notifier;
    std::function<void(const QString &line)> m_order;
    QByteArray m_pending;
};

struct PeerOptions {
    quint16 port;
    // What the run modes pass to server and client: the user's private
    // runtime directory, here under the test's own roots.
    QString tokenDirectory;
};

// The application's identity, then the options both programs take.
inline PeerOptions parsePeerOptions(const QCoreApplication &app)
{
    QCoreApplication::setOrganizationName(QStringLiteral("DravimondLLC"));
    QCoreApplication::setApplicationName(QStringLiteral("Kelvoran"));
    QCommandLineParser parser;
    parser.addOptions({ { "port", "The server's port.", "port" },
        { "roots", "The user runtime and temporary roots.", "a:b" } });
    parser.process(app);
    const QString roots = parser.value(QStringLiteral("roots"));
    PrivateRuntimeDirectory::setRoots(roots.section(':', 0, 0), roots.section(':', 1));
    return { quint16(parser.value(QStringLiteral("port")).toUInt()),
        PrivateRuntimeDirectory::path() };
}

} // namespace kelvoran::test
