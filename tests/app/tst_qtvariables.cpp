#include "TestMain.h"

#include "entry/keepUsersCodeOut.h"

#include <QtTest>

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
};

KELVORAN_TEST_MAIN(TestQtVariables)
#include "tst_qtvariables.moc"
