/*
 * Lays the built probe libraries out in a temporary directory, at the places where Qt and the
 * dynamic loader look, and turns a door's texts into arguments and variables that point there. The
 * constructor does the copying and notes a failure; arguments() and environment() then fill in the
 * directory's path. control() runs the host program with them, and loadedIn() picks the probes'
 * names out of output such as it returns. Records written by probes that got root are deleted as
 * they are read, so control() clears those of its own run.
 */
#include "CodeProbe.h"

#include "TestTime.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <sys/stat.h>

namespace kelvoran::test {

namespace {

// The door table is static and shared, while each CodeProbe has a directory of its own, so the
// path is put in by fill() only when a door is used.
const QString placeholder = QStringLiteral("@PROBES@");
// The file name that probeLoaded.cpp writes to; the two must stay the same.
const QString rootRecord = QStringLiteral("root-ids");

// Where each built probe goes, under the probes' directory.
const QList<QPair<QString, QString>> layout {
    { "libkelvoran_probe_Platform.so", "plugins/platforms/libkelvoran_probe_Platform.so" },
    { "libkelvoran_probe_Theme.so", "plugins/platformthemes/libkelvoran_probe_Theme.so" },
    { "libkelvoran_probe_Style.so", "plugins/styles/libkelvoran_probe_Style.so" },
    { "libkelvoran_probe_Generic.so", "plugins/generic/libkelvoran_probe_Generic.so" },
    // Ahead of the system's own module of the name in QML's import path.
    { "libkelvoran_probe_Qml.so", "imports/QtQuick/Controls.2/libkelvoran_probe_Qml.so" },
    { "libkelvoran_probe_library.so", "lib/libqttestability.so" },
    { "libkelvoran_probe_library.so", "gtk/libkelvoran_probe_gtk.so" },
};

QStringList option(const QString &name, const QString &value)
{
    return { "-" + name, value };
}

} // namespace

const QList<CodeDoor> &qtOptionDoors()
{
    const QString platforms = placeholder + "/plugins/platforms";
    const QString themes = placeholder + "/plugins/platformthemes";
    const QString pluginPath = "QT_PLUGIN_PATH=" + placeholder + "/plugins";
    // A probe reports the file name it was loaded under, so the last field names the laid-out
    // copy: "-testability" expects libqttestability.so, which is built as
    // libkelvoran_probe_library.so.
    static const QList<CodeDoor> doors {
        { "-platform", option("platformpluginpath", platforms) + option("platform", "proof"), {},
            "libkelvoran_probe_Platform.so" },
        { "--platform", { "--platformpluginpath", platforms, "--platform", "proof" }, {},
            "libkelvoran_probe_Platform.so" },
        // Qt takes no value after "=" for these, nor for -plugin: the client
        // refuses them all the same.
        { "-platform=", { "-platformpluginpath=" + platforms, "-platform=proof" }, {}, "" },
        { "-platformtheme", option("platformpluginpath", themes) + option("platformtheme", "proof"),
            {}, "libkelvoran_probe_Theme.so" },
        { "-platformtheme=", { "-platformpluginpath=" + themes, "-platformtheme=proof" }, {}, "" },
        { "-plugin", option("plugin", "proof"), { pluginPath }, "libkelvoran_probe_Generic.so" },
        { "-plugin=", { "-plugin=proof" }, { pluginPath }, "" },
        { "-style", option("style", "proof"), { pluginPath }, "libkelvoran_probe_Style.so" },
        { "-style=", { "-style=proof" }, { pluginPath }, "libkelvoran_probe_Style.so" },
        { "-testability", { "-testability" }, { "LD_LIBRARY_PATH=" + placeholder + "/lib" },
            "libqttestability.so" },
        { "-qmljsdebugger=", { "-qmljsdebugger=port:3768" }, {}, "" },
        { "-qmljsdebugger", option("qmljsdebugger", "port:3768"), {}, "" },
    };
    return doors;
}

CodeProbe::CodeProbe()
{
    if (!m_directory.isValid()) {
        m_failure = "no temporary directory";
        return;
    }
    // A failed copy does not end the loop, and a later failure overwrites the message of an
    // earlier one.
    for (const auto &[built, target] : layout) {
        const QString to = path(target);
        QDir().mkpath(QFileInfo(to).path());
        if (!QFile::copy(QStringLiteral(KELVORAN_CODE_PROBE_DIR "/") + built, to))
            m_failure = "cannot copy " + built + " to " + to;
    }
    // The qmldir makes the directory a QML module. It names the plugin without "lib" and ".so",
    // which QML adds itself.
    QFile qmldir(path("imports/QtQuick/Controls.2/qmldir"));
    if (!qmldir.open(QIODevice::WriteOnly)
        || qmldir.write("module QtQuick.Controls\nplugin kelvoran_probe_Qml\n") < 0)
        m_failure = "cannot write the QML module's qmldir";
    qmldir.close();
    // Root's, readable and not writable by anyone else, down from the
    // temporary directory's own.
    QDirIterator it(
        m_directory.path(), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    // QTemporaryDir makes its directory for the owner only; without this no other user could reach
    // the probes inside.
    chmod(QFile::encodeName(m_directory.path()).constData(), 0755);
    while (it.hasNext())
        chmod(QFile::encodeName(it.next()).constData(), 0755);
}

QString CodeProbe::path(const QString &relative) const
{
    return m_directory.filePath(relative);
}

QString CodeProbe::fill(QString text) const
{
    return text.replace(placeholder, m_directory.path());
}

QStringList CodeProbe::arguments(const QStringList &door) const
{
    QStringList filled;
    for (const QString &argument : door)
        filled.append(fill(argument));
    return filled;
}

QProcessEnvironment CodeProbe::environment(QProcessEnvironment base, const QStringList &door) const
{
    for (const QString &assignment : door) {
        // Split at the first "=", so a value may hold more of them. With the probes in /tmp/p,
        // "QT_PLUGIN_PATH=@PROBES@/plugins" sets QT_PLUGIN_PATH to "/tmp/p/plugins", replacing
        // what base had under that name.
        const int equals = assignment.indexOf('=');
        base.insert(assignment.left(equals), fill(assignment.mid(equals + 1)));
    }
    return base;
}

QStringList CodeProbe::loadedIn(const QByteArray &output)
{
    // Follows the line probeLoaded.cpp prints: "code probe libx.so loaded: uid 0/0/0" gives
    // "libx.so". A probe that reports twice is listed twice.
    static const QRegularExpression line(QStringLiteral("code probe (\\S+) loaded"));
    QStringList probes;
    auto it = line.globalMatch(QString::fromUtf8(output));
    while (it.hasNext())
        probes.append(it.next().captured(1));
    return probes;
}

QByteArray CodeProbe::takeRootRecords() const
{
    QByteArray records;
    // A probe writes beside its own directory, so records lie at different depths:
    // plugins/root-ids for one in plugins/styles/, but root-ids at the top for one in lib/.
    QDirIterator it(m_directory.path(), { rootRecord }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile record(it.next());
        if (record.open(QIODevice::ReadOnly))
            records += record.fileName().toUtf8() + ": " + record.readAll();
        record.remove();
    }
    return records;
}

QByteArray CodeProbe::control(
    const QStringList &arguments, const QProcessEnvironment &environment) const
{
    QProcess host;
    host.setProcessEnvironment(environment);
    // The probes report on standard error, which readAll() would leave out if the channels were
    // separate.
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(QStringLiteral(KELVORAN_CODE_PROBE_HOST), arguments);
    if (!host.waitForFinished(scaled(60000)))
        host.kill();
    const QByteArray output = host.readAll();
    // Its own loads are no one else's.
    takeRootRecords();
    return output;
}

} // namespace kelvoran::test
