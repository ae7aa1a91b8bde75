#include "entry/windowSystemProblem.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// The names Qt tries, in its order. The variable holds only names the client
// works with by now (keepUsersCodeOut).
QList<QByteArray> chosenPlatforms()
{
    QList<QByteArray> platforms;
    for (const QByteArray &name : qgetenv("QT_QPA_PLATFORM").split(';')) {
        if (!name.isEmpty())
            platforms.append(name);
    }
    if (!platforms.isEmpty())
        return platforms;
    if (qgetenv("XDG_SESSION_TYPE") == "wayland")
        return { "wayland", "xcb" };
    return { "xcb" };
}

// The X server is asked as Qt's X11 platform asks it, with the user's own
// authority file: a server that refuses the user is no display either.
QString xcbProblem(std::shared_ptr<void> *keepOpen)
{
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return QStringLiteral("DISPLAY is not set");
    const std::shared_ptr<xcb_connection_t> connection(
        xcb_connect(display.constData(), nullptr), xcb_disconnect);
    const bool failed = xcb_connection_has_error(connection.get()) != 0;
    if (keepOpen && !failed)
        *keepOpen = connection;
    return failed ? QStringLiteral("cannot open display ") + QString::fromLocal8Bit(display)
                  : QString();
}

bool acceptsConnections(const QByteArray &path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= int(sizeof(address.sun_path)))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected
        = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

// Where the Wayland client library looks: WAYLAND_DISPLAY, "wayland-0"
// without it, in the user's runtime directory unless the name is a path.
QString waylandProblem()
{
    // A connection handed down by the compositor: there is nothing to look
    // at without taking it over.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
        return {};
    const QString name = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        ? QStringLiteral("wayland-0")
        : qEnvironmentVariable("WAYLAND_DISPLAY");
    QString path = name;
    if (!name.startsWith(QLatin1Char('/'))) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return QStringLiteral("XDG_RUNTIME_DIR is not set, so there is no Wayland display");
        path = runtime + QLatin1Char('/') + name;
    }
    return acceptsConnections(QFile::encodeName(path))
        ? QString()
        : QStringLiteral("cannot connect to the Wayland display ") + name;
}

bool isWayland(const QByteArray &platform)
{
    return platform.startsWith("wayland");
}

} // namespace

QString windowSystemProblem(std::shared_ptr<void> *keepOpen)
{
    const QList<QByteArray> platforms = chosenPlatforms();
    QStringList problems;
    for (const QByteArray &platform : platforms) {
        const QString problem = platform == "offscreen" ? QString()
            : platform == "xcb"                         ? xcbProblem(keepOpen)
                                                        : waylandProblem();
        if (problem.isEmpty())
            return {};
        problems.append(problem);
    }
    // A Wayland display named where Qt tries none: without these words the
    // person would take "DISPLAY is not set" for Wayland's answer too.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && std::none_of(platforms.begin(), platforms.end(), isWayland))
        problems.append(
            QStringLiteral("WAYLAND_DISPLAY is set, but Wayland is tried only in a Wayland "
                           "session (XDG_SESSION_TYPE=wayland) or where QT_QPA_PLATFORM names it"));
    problems.removeDuplicates();
    return problems.join(QStringLiteral("; "));
}
