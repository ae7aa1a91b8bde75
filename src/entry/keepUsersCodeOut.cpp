#include "entry/keepUsersCodeOut.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QList>
#include <cstdlib>
#include <unistd.h>

namespace {

// The window system, the renderer and the input method are chosen by name
// among the plugins in the system's own directories, which the variables
// removed here no longer extend.
const QList<QByteArray> keptVariables { "QT_QPA_PLATFORM", "QT_QUICK_BACKEND", "QT_IM_MODULE" };

bool isQtVariable(const QByteArray &name)
{
    return name.startsWith("QT_") || name.startsWith("QML_") || name.startsWith("QML2_")
        || name.startsWith("QMLSCENE_");
}

QList<QByteArray> qtVariables()
{
    QList<QByteArray> names;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const QByteArray variable(*entry);
        const QByteArray name = variable.left(variable.indexOf('='));
        if (isQtVariable(name) && !keptVariables.contains(name))
            names.append(name);
    }
    return names;
}

} // namespace

void keepUsersCodeOut()
{
    // Collected first: unsetenv changes the list being read.
    for (const QByteArray &name : qtVariables())
        unsetenv(name.constData());
    setenv("QML_DISABLE_DISK_CACHE", "1", 1);
    QGuiApplication::setDesktopSettingsAware(false);
}
