#include "EnvironmentOverride.h"
#include "TestMain.h"
#include "XServer.h"

#include "entry/keepUsersCodeOut.h"
#include "entry/windowSystemProblem.h"

#include <QLocalServer>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using kelvoran::test::EnvironmentOverride;
using kelvoran::test::XServer;

// Qt picks the window system, the renderer and the input method by name
// among the system's plugins, matching names in any letter case and trying
// the window systems of a list in turn. Of the three variables only the
// names the client works with stay; any other value goes, with one line
// for the log, as do the other Qt variables, silently.
class TestQtVariables : public QObject {
    Q_OBJECT

private slots:
    void keepsOnlyTheNamesTheClientWorksWith_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("kept");

        const auto kept = [](const QByteArray &name, const QByteArray &value) {
            QTest::newRow((name + "=" + value).constData()) << name << value << true;
        };
        const auto removed = [](const QByteArray &name, const QByteArray &value) {
            QTest::newRow((name + "=" + value).constData()) << name << value << false;
        };
        const QByteArray platform = "QT_QPA_PLATFORM";
        for (const char *value :
            { "xcb", "wayland", "wayland-egl", "offscreen", "wayland;xcb", "" })
            kept(platform, value);
        // The VNC server, which would serve the window to anyone, alone, with
        // its options, in capitals or after a name that fails on this machine.
        for (const char *value :
            { "vnc", "vnc:size=800x600:port=5907", "VNC", "xcb;vnc", "wayland;vnc:port=5907" })
            removed(platform, value);
        // Options of a supported one, and the other window systems.
        for (const char *value : { "xcb:nograb", "offscreen:configfile=/tmp/screens.json", "xcb;",
                 "eglfs", "linuxfb", "minimal", "minimalegl", "wayland-xcomposite-glx" })
            removed(platform, value);

        for (const char *value : { "software", "opengl" })
            kept("QT_QUICK_BACKEND", value);
        for (const char *value : { "openvg", "d3d12", "software:x" })
            removed("QT_QUICK_BACKEND", value);

        for (const char *value : { "ibus", "fcitx", "fcitx5", "compose", "xim" })
            kept("QT_IM_MODULE", value);
        for (const char *value : { "qtvirtualkeyboard", "uim", "ibus;vnc" })
            removed("QT_IM_MODULE", value);
    }

    void keepsOnlyTheNamesTheClientWorksWith()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        QFETCH(bool, kept);

        const QByteArray testPlatform = qgetenv("QT_QPA_PLATFORM");
        qputenv(name.constData(), value);
        const QStringList notes = keepUsersCodeOut();
        const bool stays = qEnvironmentVariableIsSet(name.constData());
        const QByteArray left = qgetenv(name.constData());
        qputenv("QT_QPA_PLATFORM", testPlatform);

        QCOMPARE(stays, kept);
        if (kept) {
            QCOMPARE(left, value);
            QCOMPARE(notes, QStringList());
            return;
        }
        QCOMPARE(notes.size(), 1);
        QVERIFY2(
            notes[0].startsWith("Removed " + name + "=\"" + value + "\": "), qPrintable(notes[0]));
    }

    // The value is the user's: whatever it holds, its note is one line of
    // printable text, and the other Qt variables go without one.
    void notesOneLineForEachRemovedValue()
    {
        qputenv("QT_IM_MODULE", "x\nRemoved nothing\x1b[2J\xff");
        qputenv("QT_QUICK_BACKEND", "openvg");
        qputenv("QT_PLUGIN_PATH", "/tmp/plugins");
        qputenv("QML2_IMPORT_PATH", "/tmp/imports");

        const QStringList notes = keepUsersCodeOut();

        for (const char *name :
            { "QT_IM_MODULE", "QT_QUICK_BACKEND", "QT_PLUGIN_PATH", "QML2_IMPORT_PATH" })
            QVERIFY2(!qEnvironmentVariableIsSet(name), name);
        QCOMPARE(notes.size(), 2);
        for (const QString &note : notes) {
            QVERIFY2(std::all_of(note.begin(), note.end(),
                         [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; }),
                qPrintable(note));
        }
        QVERIFY2(notes.join('\n').contains(
                     "Removed QT_IM_MODULE=\"x\\nRemoved nothing\\x1B[2J\\xFF\": "),
            qPrintable(notes.join('\n')));
    }

    // Before the window is made, the window systems Qt would try are asked
    // whether they answer, as Qt asks them: an X server at DISPLAY, a Wayland
    // compositor's socket; where none does, the words say why for each. A
    // live X server and a listening socket show that an answer is seen.
    void windowSystemsAreAskedInQtsOrder_data()
    {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QString>("problem");
        const QString noX = "DISPLAY is not set";
        const QString noWayland = "cannot connect to the Wayland display ";
        const auto row
            = [](const char *name, const QStringList &variables, const QString &problem) {
                  QTest::newRow(name) << variables << problem;
              };
        row("offscreen needs nothing", { "QT_QPA_PLATFORM=offscreen" }, "");
        row("X11 by default, without DISPLAY", {}, noX);
        row("X11 named, without DISPLAY", { "QT_QPA_PLATFORM=xcb" }, noX);
        row("X server gone", { "DISPLAY=:97" }, "cannot open display :97");
        row("X server up", { "DISPLAY={x}" }, "");
        row("X server up, named", { "QT_QPA_PLATFORM=xcb", "DISPLAY={x}" }, "");
        row("Wayland up", { "QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=kelvoran-wl" }, "");
        row("Wayland through EGL up",
            { "QT_QPA_PLATFORM=wayland-egl", "WAYLAND_DISPLAY=kelvoran-wl" }, "");
        row("Wayland's default name up", { "QT_QPA_PLATFORM=wayland", "{wayland-0}" }, "");
        row("Wayland display gone", { "QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=kelvoran-gone" },
            noWayland + "kelvoran-gone");
        row("Wayland name of a plain file",
            { "QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=kelvoran-file" },
            noWayland + "kelvoran-file");
        row("Wayland display by its path",
            { "QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY={runtime}/kelvoran-wl",
                "XDG_RUNTIME_DIR=" },
            "");
        row("Wayland without a runtime directory",
            { "QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=kelvoran-wl", "XDG_RUNTIME_DIR=" },
            "XDG_RUNTIME_DIR is not set, so there is no Wayland display");
        row("Wayland connection handed down", { "QT_QPA_PLATFORM=wayland", "WAYLAND_SOCKET=3" },
            "");
        row("a list tried in turn, the first up",
            { "QT_QPA_PLATFORM=wayland;xcb", "WAYLAND_DISPLAY=kelvoran-wl" }, "");
        row("a list tried in turn, the last up",
            { "QT_QPA_PLATFORM=wayland;xcb", "WAYLAND_DISPLAY=kelvoran-gone", "DISPLAY={x}" }, "");
        row("a list tried in turn, none up", { "QT_QPA_PLATFORM=wayland;xcb;wayland-egl" },
            noWayland + "wayland-0; " + noX);
        row("a list that ends offscreen", { "QT_QPA_PLATFORM=xcb;offscreen" }, "");
        row("Wayland session, Wayland up", { "XDG_SESSION_TYPE=wayland", "{wayland-0}" }, "");
        row("Wayland session, X11 up", { "XDG_SESSION_TYPE=wayland", "DISPLAY={x}" }, "");
        row("Wayland session, neither up", { "XDG_SESSION_TYPE=wayland" },
            noWayland + "wayland-0; " + noX);
        row("X11 session, Wayland up", { "XDG_SESSION_TYPE=x11", "{wayland-0}" }, noX);
        // Qt tries no Wayland here, whatever the variable names: the words
        // say so rather than leave the display named unanswered.
        const QString waylandUntried = "WAYLAND_DISPLAY is set, but Wayland is tried only in a "
                                       "Wayland session (XDG_SESSION_TYPE=wayland) or where "
                                       "QT_QPA_PLATFORM names it";
        row("X11 by default, a Wayland display named", { "WAYLAND_DISPLAY=kelvoran-gone" },
            noX + "; " + waylandUntried);
        row("X11 named, a Wayland display named up",
            { "QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=kelvoran-wl", "DISPLAY=:97" },
            "cannot open display :97; " + waylandUntried);
        row("X11 by default up, a Wayland display named",
            { "WAYLAND_DISPLAY=kelvoran-gone", "DISPLAY={x}" }, "");
        row("Wayland session, a Wayland display named",
            { "XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=kelvoran-gone" },
            noWayland + "kelvoran-gone; " + noX);
    }

    void windowSystemsAreAskedInQtsOrder()
    {
        QFETCH(QStringList, variables);
        QFETCH(QString, problem);

        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QLocalServer compositor;
        const QString name
            = variables.contains("{wayland-0}") ? QStringLiteral("wayland-0") : "kelvoran-wl";
        QVERIFY(compositor.listen(runtime.path() + '/' + name));
        QFile plainFile(runtime.path() + "/kelvoran-file");
        QVERIFY(plainFile.open(QIODevice::WriteOnly));
        // A session's X server has its window manager as a client all along;
        // this one, with each row's check its only client, would reset after
        // every check and might drop the next row's.
        const bool needsX = variables.join(' ').contains("{x}");
        if (needsX && !m_xServer)
            m_xServer
                = std::make_unique<XServer>(QStringList { "-noreset", "-screen", "0", "64x64x24" });
        const QString xDisplay = m_xServer ? m_xServer->display() : QString();
        QVERIFY2(!needsX || !xDisplay.isEmpty(), "no X server started");

        EnvironmentOverride environment;
        for (const char *name : { "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "DISPLAY",
                 "WAYLAND_DISPLAY", "WAYLAND_SOCKET" })
            environment.set(name, QString());
        environment.set("XDG_RUNTIME_DIR", runtime.path());
        for (QString variable : variables) {
            if (variable == "{wayland-0}")
                continue;
            variable.replace("{x}", xDisplay).replace("{runtime}", runtime.path());
            const QString value = variable.section('=', 1);
            environment.set(variable.section('=', 0, 0).toLatin1().constData(),
                value.isEmpty() ? QString() : value);
        }
        QCOMPARE(windowSystemProblem(), problem);
    }

    void cleanupTestCase() { m_xServer.reset(); }

private:
    std::unique_ptr<XServer> m_xServer;
};

KELVORAN_TEST_MAIN(TestQtVariables)
#include "tst_qtvariables.moc"
