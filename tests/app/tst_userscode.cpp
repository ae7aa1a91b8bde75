#include "CodeProbe.h"
#include "KelvoranRun.h"
#include "NamespaceSandbox.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"
#include "listeningTcpPorts.h"
#include "settings/LogHandlerOption.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

using namespace kelvoran::test;

namespace {

// The toolkit's theme, which the desktop's name picks: installed with the
// Qt of most desktops, it loads the modules the user's own settings name
// (the control shows it), and in a process that can become root again the
// toolkit ends the process instead.
const QString gtkTheme
    = QStringLiteral("/usr/lib/x86_64-linux-gnu/qt5/plugins/platformthemes/libqgtk3.so");

QByteArray outputOf(QProcess &process)
{
    if (!process.waitForFinished(scaled(60000)))
        process.kill();
    return process.readAll();
}

// Every file in a directory opened, read, written or made while it is
// watched. Listing the directory itself is none of these.
class DirectoryWatch {
public:
    explicit DirectoryWatch(const QString &path) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            m_watching = inotify_add_watch(m_fd, QFile::encodeName(path).constData(),
                             IN_OPEN | IN_ACCESS | IN_MODIFY | IN_CREATE)
                >= 0;
    }
    ~DirectoryWatch()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    DirectoryWatch(const DirectoryWatch &) = delete;
    DirectoryWatch &operator=(const DirectoryWatch &) = delete;

    bool isWatching() const { return m_watching; }
    // The names touched so far.
    QStringList touched()
    {
        QStringList names;
        alignas(inotify_event) char buffer[8192];
        for (ssize_t length; (length = read(m_fd, buffer, sizeof(buffer))) > 0;) {
            for (char *at = buffer; at < buffer + length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                if (event->len > 0)
                    names.append(QString::fromUtf8(event->name));
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    int m_fd;
    bool m_watching = false;
};

// Whether a process has loaded a library whose path ends so.
bool hasLoaded(qint64 pid, const QByteArray &pathEnd)
{
    for (const QByteArray &line : readFile(QStringLiteral("/proc/%1/maps").arg(pid)).split('\n'))
        if (line.endsWith(pathEnd))
            return true;
    return false;
}

// Where the engine's disk cache kept a document's compiled form.
QString oldCacheFile(const QString &cacheDirectory, const QString &document)
{
    const QString source = ":/qml/" + document;
    return cacheDirectory + "/"
        + QCryptographicHash::hash(source.toUtf8(), QCryptographicHash::Sha1).toHex() + ".qmlc";
}

// Compiled QML under a directory, but for the files given.
QStringList compiledQml(const QString &directory, const QStringList &but)
{
    QStringList found;
    QDirIterator it(
        directory, { "*.qmlc", "*.jsc" }, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!but.contains(file))
            found.append(file);
    }
    return found;
}

} // namespace

// The client keeps root as its saved user id, so nothing the user can write
// may load code into it: not Qt's own options, not Qt's or QML's variables,
// not the desktop's toolkit settings, not a compiled QML document in the
// user's home; nor may it hand the window of such a process to the network.
// Each door is first shown open in a Qt program that hands Qt what it is
// given; the client, started as a user starts it, loads and serves nothing.
class TestUsersCode : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        QVERIFY2(m_probe.isValid(), qPrintable(m_probe.failure()));
    }

    void qtOptionsAreUnknown_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("probe");
        for (const CodeDoor &door : qtOptionDoors())
            QTest::newRow(door.name) << door.arguments << door.environment << door.probe;
    }

    // Without a display, on Qt's offscreen platform, a window's application
    // object would still be made: the door stays as open as on a desktop.
    void qtOptionsAreUnknown()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(QString, probe);

        QProcessEnvironment base = TestUser::sudoEnvironment();
        base.insert("QT_QPA_PLATFORM", "offscreen");
        const QProcessEnvironment withDoor = m_probe.environment(base, environment);
        QProcess client;
        client.setProcessEnvironment(withDoor);
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(KELVORAN_BINARY, m_probe.arguments(arguments));
        const QByteArray said = outputOf(client);
        QCOMPARE(CodeProbe::loadedIn(said), QStringList());
        QCOMPARE(m_probe.takeRootRecords(), QByteArray());
        QVERIFY2(said.contains("Unknown option"), said.constData());
        QCOMPARE(client.exitCode(), 1);

        if (!probe.isEmpty()) {
            const QByteArray control = m_probe.control(m_probe.arguments(arguments), withDoor);
            QVERIFY2(CodeProbe::loadedIn(control).contains(probe), control.constData());
        }
    }

    void qtOptionsAmongTheClientsArgumentsLoadNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        const QString platforms = "@PROBES@/plugins/platforms";
        QTest::newRow("as an option's values") << QStringList { "--environment",
            "-platformpluginpath", platforms, "--environment", "-platform", "proof" };
        QTest::newRow("after --") << QStringList { "--", "-platformpluginpath", platforms,
            "-platform", "proof" };
    }

    // Qt's options where the client's parser reads them as values or as
    // arguments, so that a window's run mode starts: the window system is
    // the one the environment names, and the probe is not loaded.
    void qtOptionsAmongTheClientsArgumentsLoadNothing()
    {
        QFETCH(QStringList, arguments);

        const QStringList filled
            = QStringList { "--service-address", "127.0.0.1", "--service-port", "9" }
            + m_probe.arguments(arguments);
        QProcessEnvironment environment = TestUser::sudoEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        const QByteArray control = m_probe.control(filled, environment);
        QVERIFY2(CodeProbe::loadedIn(control).contains("libkelvoran_probe_Platform.so"),
            control.constData());

        KelvoranRun run(filled, environment);
        const QByteArray offscreen = "/platforms/libqoffscreen.so";
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return hasLoaded(run.pid(), offscreen) || !run.isRunning(); }, scaled(60000)),
            run.tail().constData());
        QCOMPARE(CodeProbe::loadedIn(run.output()), QStringList());
        QCOMPARE(m_probe.takeRootRecords(), QByteArray());
        QVERIFY2(hasLoaded(run.pid(), offscreen), run.tail().constData());
    }

    // The window as a user starts it, with every variable and desktop
    // setting that once chose code, and compiled documents where the
    // engine's disk cache was: none is loaded or read, and nothing compiled
    // is left in the user's home (the engine cached the system's QML modules
    // there too, not only the window's documents).
    void windowLoadsNothingOfTheUsers()
    {
        QVERIFY2(QFileInfo::exists(gtkTheme), "the toolkit's Qt theme is not installed");
        const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
        const QString cacheHome = qEnvironmentVariable("XDG_CACHE_HOME");
        QVERIFY(QDir().mkpath(configHome + "/gtk-3.0"));
        writeFile(configHome + "/gtk-3.0/settings.ini",
            "[Settings]\ngtk-modules=" + m_probe.path("gtk/libkelvoran_probe_gtk.so").toUtf8()
                + "\n");
        const QStringList doors { "QT_PLUGIN_PATH=@PROBES@/plugins", "QT_STYLE_OVERRIDE=proof",
            "QT_QPA_PLATFORM_PLUGIN_PATH=@PROBES@/plugins/platformthemes",
            "QT_QPA_PLATFORMTHEME=proof", "QT_QPA_GENERIC_PLUGINS=proof",
            "QML2_IMPORT_PATH=@PROBES@/imports", "XDG_CURRENT_DESKTOP=GNOME",
            "QML_FORCE_DISK_CACHE=1" };
        const QStringList opened { "libkelvoran_probe_Theme.so", "libkelvoran_probe_Style.so",
            "libkelvoran_probe_Generic.so", "libkelvoran_probe_Qml.so",
            "libkelvoran_probe_gtk.so" };
        const QProcessEnvironment environment
            = m_probe.environment(TestUser::sudoEnvironment(), doors);
        const QByteArray control = m_probe.control({}, environment);
        for (const QString &probe : opened)
            QVERIFY2(CodeProbe::loadedIn(control).contains(probe), control.constData());

        const QString cache = cacheHome + "/DravimondLLC/Kelvoran/qmlcache";
        QVERIFY(QDir().mkpath(cache));
        QStringList planted;
        QDirIterator documents(KELVORAN_SOURCE_DIR "/resources/qml", { "*.qml", "*.js" },
            QDir::Files, QDirIterator::Subdirectories);
        while (documents.hasNext()) {
            const QString document
                = documents.next().mid(int(strlen(KELVORAN_SOURCE_DIR "/resources/qml/")));
            planted.append(oldCacheFile(cache, document));
            writeFile(planted.last(), "planted by the user");
        }
        QVERIFY(planted.contains(oldCacheFile(cache, "main.qml")));
        DirectoryWatch watch(cache);
        QVERIFY(watch.isWatching());

        KelvoranRun run({}, environment);
        QVERIFY2(!run.waitForWindows().isEmpty(), run.tail().constData());
        QVERIFY2(run.isRunning(), run.tail().constData());
        QCOMPARE(CodeProbe::loadedIn(run.output()), QStringList());
        QCOMPARE(m_probe.takeRootRecords(), QByteArray());
        QCOMPARE(watch.touched(), QStringList());
        QCOMPARE(compiledQml(QDir::homePath(), planted), QStringList());
    }

    void windowSystemThatServesTheWindowIsRemoved_data()
    {
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<quint16>("port");

        QTest::newRow("on a port of the user's")
            << QByteArray("vnc:size=800x600:port=5907") << quint16(5907);
        QTest::newRow("on its own port") << QByteArray("vnc") << quint16(5900);
    }

    // A window system among the system's plugins serves the window, without
    // authentication, to whoever reaches its port, as the control shows. The
    // client removes the variable, says so in its log and opens its window
    // on the display instead; it listens on no such port meanwhile.
    void windowSystemThatServesTheWindowIsRemoved()
    {
        QFETCH(QByteArray, platform);
        QFETCH(quint16, port);

        QProcessEnvironment environment = TestUser::sudoEnvironment();
        environment.insert("QT_QPA_PLATFORM", QString::fromUtf8(platform));
        const QByteArray control = m_probe.control({}, environment);
        QVERIFY2(
            control.contains("code probe host listens on TCP port " + QByteArray::number(port)),
            control.constData());

        Settings().setLogHandlerOption(LogHandlerOption::stdErr());
        KelvoranRun run({}, environment);
        const QString pid = QString::number(run.pid());
        const auto opened = [&] {
            run.output();
            return !XDriver::windowsOfProcess(run.pid()).isEmpty()
                || listeningTcpPorts(pid).contains(port) || !run.isRunning();
        };
        QVERIFY2(QTest::qWaitFor(opened, scaled(90000)), run.tail().constData());
        QVERIFY2(!listeningTcpPorts(pid).contains(port), run.tail().constData());
        QVERIFY2(!XDriver::windowsOfProcess(run.pid()).isEmpty(), run.tail().constData());
        QVERIFY2(run.output().contains("Removed QT_QPA_PLATFORM=\"" + platform
                     + "\": the window opens on xcb, wayland, wayland-egl or offscreen only"),
            run.tail().constData());
    }

private:
    CodeProbe m_probe;
};

KELVORAN_ROOT_TEST_MAIN(TestUsersCode)
#include "tst_userscode.moc"
