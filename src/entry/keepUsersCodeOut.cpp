#include "entry/keepUsersCodeOut.h"

#include <QByteArray>
#include <QDebug>
#include <QGuiApplication>
#include <QList>
#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace {

// A variable that picks a plugin by name among those in the system's own
// directories, which the variables removed here no longer extend, and the
// names the client works with. Not every system plugin is harmless: the
// window system "vnc" serves the window, unauthenticated, on a TCP port that
// its options choose, to anyone who reaches it, and others draw on the
// console or on no screen at all.
struct KeptVariable {
    QByteArray name;
    QList<QByteArray> values;
    bool isList; // Qt tries the names of a list separated by ";" in turn
    const char *why;
};

const QList<KeptVariable> keptVariables {
    { "QT_QPA_PLATFORM", { "xcb", "wayland", "wayland-egl", "offscreen" }, true,
        "the window opens on xcb, wayland, wayland-egl or offscreen only, without options" },
    // Qt has no plugin named "opengl": it warns and takes its OpenGL renderer.
    { "QT_QUICK_BACKEND", { "software", "opengl" }, false,
        "the window is drawn by the software or the opengl renderer only" },
    { "QT_IM_MODULE", { "ibus", "fcitx", "fcitx5", "compose", "xim" }, false,
        "the input methods are ibus, fcitx, fcitx5, compose and xim only" },
};

bool isQtVariable(const QByteArray &name)
{
    return name.startsWith("QT_") || name.startsWith("QML_") || name.startsWith("QML2_")
        || name.startsWith("QMLSCENE_");
}

// Empty, Qt takes its default.
bool isKeptValue(const KeptVariable &variable, const QByteArray &value)
{
    const QList<QByteArray> names
        = variable.isList ? value.split(';') : QList<QByteArray> { value };
    return value.isEmpty()
        || std::all_of(names.begin(), names.end(),
            [&variable](const QByteArray &name) { return variable.values.contains(name); });
}

// The value is the user's and may hold anything: quoted, with what is not
// printable escaped, it stays one line.
QString removalNote(const KeptVariable &variable, const QByteArray &value)
{
    QString note;
    QDebug(&note).nospace() << "Removed " << variable.name.constData() << '=' << value << ": "
                            << variable.why;
    return note;
}

struct Variable {
    QByteArray name;
    QByteArray value;
};

QList<Variable> qtVariables()
{
    QList<Variable> variables;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const QByteArray variable(*entry);
        const int equals = variable.indexOf('=');
        const QByteArray name = variable.left(equals);
        if (isQtVariable(name))
            variables.append({ name, equals < 0 ? QByteArray() : variable.mid(equals + 1) });
    }
    return variables;
}

} // namespace

QStringList keepUsersCodeOut()
{
    QStringList notes;
    // Collected first: unsetenv changes the list being read.
    for (const Variable &variable : qtVariables()) {
        const auto kept = std::find_if(keptVariables.begin(), keptVariables.end(),
            [&variable](const KeptVariable &candidate) { return candidate.name == variable.name; });
        const bool isKept = kept != keptVariables.end();
        if (isKept && isKeptValue(*kept, variable.value))
            continue;
        if (isKept)
            notes.append(removalNote(*kept, variable.value));
        unsetenv(variable.name.constData());
    }
    setenv("QML_DISABLE_DISK_CACHE", "1", 1);
    QGuiApplication::setDesktopSettingsAware(false);
    return notes;
}
