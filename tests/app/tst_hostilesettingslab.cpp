#include "NamespaceSandbox.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"
#include "TrayHost.h"
#include "XDriver.h"
#include "lab/DemoLab.h"
#include "lab/LabProcess.h"

#include "settings/BackendSettings.h"
#include "settings/GuiSettings.h"
#include "settings/LogHandlerOption.h"
#include "settings/Settings.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvoran::test;

namespace {

// What the clean-up logs as it starts its steps.
const QByteArray cleanUpLine = "VpnBackend Command Line: execute option --cleanup";

// The key the planted values sit under: one the client neither reads nor
// writes, so that only the reading of the file as a whole is tried.
const QString plantedKey = QStringLiteral("preferences/planted");

// A count of elements no file of a few bytes holds: about 0.95 G.
const quint32 hugeCount = 0x38E38E39;

// The bytes of a value as QSettings' INI text streams a QVariant.
QByteArray streamed(const std::function<void(QDataStream &)> &write)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_0);
    write(stream);
    return bytes;
}

// A list value: its type, the count it declares and the elements it holds.
QByteArray listStream(quint32 count, int elements)
{
    return streamed([&](QDataStream &stream) {
        stream << quint32(QMetaType::QVariantList) << count;
        for (int element = 0; element < elements; ++element)
            stream << QVariant(element);
    });
}

// Written the way QSettings escapes its bytes: as a text value, which it
// marks as such (a text with a NUL as "@String(...)", one that starts with
// "@" with a second one); the mark is taken away again.
void plantVariant(const QString &path, const QByteArray &stream)
{
    {
        QSettings settings(path, QSettings::IniFormat);
        const QByteArray text = "@Variant(" + stream + ')';
        settings.setValue(plantedKey, QString::fromLatin1(text.constData(), text.size()));
    }
    QList<QByteArray> lines = readFile(path).split('\n');
    for (QByteArray &line : lines) {
        if (line.startsWith("planted=@String(@Variant("))
            line = "planted=" + line.mid(16).chopped(1);
        else if (line.startsWith("planted=@@Variant("))
            line.remove(8, 1);
    }
    writeFile(path, lines.join('\n'));
}

void plantText(const QString &path, const QByteArray &line)
{
    QByteArray text = readFile(path);
    const int group = text.indexOf("[preferences]\n");
    text.insert(group < 0 ? 0 : group + 14, line + '\n');
    writeFile(path, text);
}

// What the test sees of the file at the path without following a link:
// the kind, the link's target and what the file (or the target) holds.
QByteArray stateOf(const QString &path)
{
    struct stat status { };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return "absent";
    if (S_ISFIFO(status.st_mode))
        return "fifo";
    QByteArray state = S_ISLNK(status.st_mode)
        ? "link to " + QFile::encodeName(QFileInfo(path).symLinkTarget()) + ' '
        : QByteArray("file ");

    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (file.open(QIODevice::ReadOnly) && hash.addData(&file))
        state += QByteArray::number(file.size()) + ' ' + hash.result().toHex();
    return state;
}

// A file of another user's that the link names, readable to all.
QString othersFile()
{
    const QString path = QStringLiteral("/var/tmp/kelvoran-others-settings.conf");
    writeFile(path, "[preferences]\nlogHandlerOption=StdErr\nplanted=another user's\n");
    ::chown(QFile::encodeName(path).constData(), 0, 0);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    return path;
}

// Puts a hostile form of the settings in place of the file at path, which
// holds the lab's settings.
using Hostile = std::function<void(const QString &path)>;

// Idle in the tray, every kill-switch route laid: "block the internet when
// not connected". Its lines on standard error, or where log says.
void writeSettings(const LogHandlerOption *log = LogHandlerOption::stdErr())
{
    Settings().setLogHandlerOption(log);
    GuiSettings gui;
    gui.setTrayIconEnabled(true);
    gui.setStartMinimized(true);
    BackendSettings backend;
    backend.setBlockInternetWhenNotConnected(true);
    backend.setAutoConnectOnStartup(false);
}

// The built program's clean-up, started as under sudo; its standard error.
QByteArray cleanUp(int *exitCode)
{
    QProcess process;
    process.setProcessEnvironment(TestUser::sudoEnvironment());
    process.start(KELVORAN_BINARY, { "--cleanup" });
    const bool ended = process.waitForFinished(scaled(120000));
    *exitCode = ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardError();
}

// A client a failed row left running: killed, and the machine put back by
// its clean-up, started by hand.
void stopLeftOver(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(-pid_t(process.processId()), SIGKILL);
    process.waitForFinished(scaled(30000));
    int exitCode = -1;
    cleanUp(&exitCode);
}

struct stat statusOf(const QString &path)
{
    struct stat status { };
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status;
}

// Whether the client has its termination handler in place.
bool catchesSigterm(qint64 pid)
{
    for (const QByteArray &line : readFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith("SigCgt:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ULL << (SIGTERM - 1));
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Hostile)

// The real program in the demo lab, as a user of the group that may run it
// would try it, with a settings file she made hostile: streams that would
// make Qt's decoder allocate without end or fault, a file far too large, a
// FIFO that would hold its reader, a link to another user's file (read as
// she may read it, not written), and the hand-edited forms Qt reads. Read by
// the start, by the GUI settings utility and by the clean-up the client
// turns into on SIGTERM while the kill switch's blackhole routes are laid: no
// start faults or stalls, the clean-up reads nothing of hers and puts the
// machine back within its bound, and the file stays as she made it (a FIFO a
// FIFO, a link a link). Her files where she keeps them are hers: a settings
// file behind a link into her dotfiles is read, written and kept a link, and
// the clean-up writes what it did to her log, with her ids, leaving a file of
// root's or a second name of one in its place as it was.
class TestHostileSettingsLab : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        m_home = std::make_unique<TemporaryHome>();
        QVERIFY(TestUser::own(m_home->path()));
        m_tray = std::make_unique<TrayHost>();
        QVERIFY2(m_tray->isUp(), qPrintable(m_tray->failure()));
        for (const QString program : { "iptables", "ip6tables" })
            QCOMPARE(NamespaceSandbox::run(program, { "-w", "-P", "OUTPUT", "ACCEPT" }), 0);
        writeSettings();
        m_lab = std::make_unique<DemoLab>(TestUser::uid(), TestUser::gid());
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        QVERIFY(m_lab->install(KELVORAN_BINARY));
        m_before = NetworkLab::snapshot();
    }

    void cleanupTestCase()
    {
        m_lab.reset();
        m_tray.reset();
        m_home.reset();
        QFile::remove(QStringLiteral("/var/tmp/kelvoran-others-settings.conf"));
    }

    void init()
    {
        const QString path = Settings().fileName();
        QDir(logDirectory()).removeRecursively();
        QFile::remove(path);
        writeSettings();
        QSettings(path, QSettings::IniFormat).sync();
        TestUser::ownTree(QFileInfo(path).path());
    }

    void hostileFile_data()
    {
        QTest::addColumn<Hostile>("makeHostile");
        // What the start makes of the file: "read" and written; "not read",
        // refused whole; "not written", read (she may read it) but not
        // written (she may not write it).
        QTest::addColumn<QString>("use");

        QTest::newRow("huge-count list with trailing elements")
            << Hostile([](const QString &path) { plantVariant(path, listStream(hugeCount, 3)); })
            << "read";
        QTest::newRow("huge count alone")
            << Hostile([](const QString &path) { plantVariant(path, listStream(hugeCount, 0)); })
            << "read";
        QTest::newRow("truncated stream")
            << Hostile([](const QString &path) { plantVariant(path, listStream(3, 1).chopped(2)); })
            << "read";
        QTest::newRow("unknown type") << Hostile([](const QString &path) {
            plantVariant(path, streamed([](QDataStream &stream) {
                // A user type, named as such streams name them.
                stream << quint32(127) << QByteArray("KelvoranNoSuchType");
                stream << quint32(4) << quint32(1);
            }));
        }) << "read";
        QTest::newRow("an image") << Hostile([](const QString &path) {
            QImage image(64, 64, QImage::Format_ARGB32);
            image.fill(Qt::red);
            plantVariant(path, streamed([&](QDataStream &stream) { stream << QVariant(image); }));
        }) << "read";
        QTest::newRow("a 100 MB file") << Hostile([](const QString &path) {
            QFile file(path);
            QVERIFY(file.resize(100 * 1024 * 1024));
        }) << "not read";
        QTest::newRow("a FIFO") << Hostile([](const QString &path) {
            QFile::remove(path);
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            QCOMPARE(
                ::lchown(QFile::encodeName(path).constData(), TestUser::uid(), TestUser::gid()), 0);
        }) << "not read";
        // Followed as any program of hers follows it: she may read the file.
        QTest::newRow("a link to another user's file") << Hostile([](const QString &path) {
            QFile::remove(path);
            QVERIFY(QFile::link(othersFile(), path));
            QCOMPARE(
                ::lchown(QFile::encodeName(path).constData(), TestUser::uid(), TestUser::gid()), 0);
        }) << "not written";
        QTest::newRow("a byte-order mark") << Hostile([](const QString &path) {
            writeFile(path, "\xEF\xBB\xBF" + readFile(path));
            plantText(path,
                "planted=Gr\xC3\xBC\xC3\x9F"
                "e");
        }) << "read";
        QTest::newRow("general in lower case") << Hostile([](const QString &path) {
            writeFile(path, "[general]\nplanted=1\n" + readFile(path));
        }) << "read";
        QTest::newRow("NULs") << Hostile([](const QString &path) {
            plantText(path, QByteArray("planted=a\0b\0", 12));
        }) << "read";
        QTest::newRow("quoted semicolons")
            << Hostile([](const QString &path) { plantText(path, "planted=\"a;b\";c, \"d;\""); })
            << "read";
    }

    // Started with the hostile file in place: the client comes up to its
    // window (or the box that says its preferences cannot be written)
    // without a fault, the GUI settings utility ends at once, and a
    // SIGTERM still ends it through the clean-up. The file stays as it was.
    void hostileFile()
    {
        QFETCH(Hostile, makeHostile);
        QFETCH(QString, use);
        const QString path = Settings().fileName();
        makeHostile(path);
        // Hers, as a file she made: her client may replace it.
        QCOMPARE(
            ::lchown(QFile::encodeName(path).constData(), TestUser::uid(), TestUser::gid()), 0);
        const QByteArray state = stateOf(path);

        for (const QString word : { "help", "enableHighDpi" }) {
            QProcess utility;
            utility.setProcessEnvironment(TestUser::sudoEnvironment());
            utility.setProcessChannelMode(QProcess::MergedChannels);
            utility.start(m_lab->client(), { "--guiSettingsUtility", word });
            QVERIFY2(utility.waitForFinished(scaled(30000)), qPrintable(word));
            const QByteArray output = utility.readAll();
            QVERIFY2(utility.exitStatus() == QProcess::NormalExit, output.right(3000).constData());
            // The utility writes its one key; a file it did not read, or
            // may not write, it leaves as it is, and says why.
            if (word == QLatin1String("enableHighDpi") && use != "read") {
                QVERIFY2(utility.exitCode() != 0
                        && output.contains("kelvoran: the settings file " + QFile::encodeName(path)
                            + " could not be written: ")
                        && output.contains(
                            use == "not read" ? "it is left as it is" : "you may not write it"),
                    output.right(3000).constData());
            } else {
                QVERIFY2(utility.exitCode() == 0, output.right(3000).constData());
            }
            if (word == QLatin1String("help") || use != "read")
                QCOMPARE(stateOf(path), state);
        }
        const QSharedPointer<QProcess> process = m_lab->startClient({}, QProcess::MergedChannels);
        QVERIFY(process);
        const auto endLeftOver = qScopeGuard([&process] { stopLeftOver(*process); });
        LabProcess client(process);
        const qint64 pid = client.processId();
        // Up: its window or tray icon, its termination handler in place. A
        // file it could not read it cannot write either: it first asks, in
        // a box, whether it should repair it, and is answered "No" (Escape).
        bool asked = false;
        QVERIFY2(
            QTest::qWaitFor(
                [&] {
                    if (!client.isRunning())
                        return true;
                    // The question box is the one dialog a start shows;
                    // the termination handler is in place before it.
                    const QList<WId> windows = XDriver::windowsOfProcess(pid);
                    for (const WId window : windows) {
                        if (XDriver::windowTypes(window).contains("_NET_WM_WINDOW_TYPE_DIALOG")) {
                            asked = true;
                            XDriver::focus(window);
                            XDriver::key("Escape");
                            QTest::qWait(500);
                            return false;
                        }
                    }
                    const bool handler = catchesSigterm(pid);
                    return handler && (!windows.isEmpty() || TrayHost::iconOf(pid) != 0);
                },
                scaled(90000))
                && client.isRunning(),
            qPrintable(client.whyNotReady()));
        QCOMPARE(asked, use != "read");
        QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
        QVERIFY2(process->waitForFinished(scaled(60000)), qPrintable(client.whyNotReady()));
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QVERIFY2(process->exitCode() == 0, client.output().right(3000).constData());
        QCOMPARE(NetworkLab::snapshotDiff(m_before, NetworkLab::snapshot()), QString());
        if (use != "read")
            QCOMPARE(stateOf(path), state);
    }

    void cleanUpAfterSigterm_data() { hostileFile_data(); }

    // The client is up with the kill switch's blackhole routes laid when
    // she makes the file hostile and sends SIGTERM: the clean-up it turns
    // into reads nothing of hers, ends within its bound with exit code 0
    // and leaves the machine as before, and the file is as she made it.
    void cleanUpAfterSigterm()
    {
        QFETCH(Hostile, makeHostile);
        const QString path = Settings().fileName();
        const QSharedPointer<QProcess> process = m_lab->startClient({}, QProcess::MergedChannels);
        QVERIFY(process);
        const auto endLeftOver = qScopeGuard([&process] { stopLeftOver(*process); });
        LabProcess client(process);
        const qint64 pid = client.processId();
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return !client.isRunning()
                             || (catchesSigterm(pid) && client.output().contains("KelvoranDesktop ")
                                 && NetworkLab::snapshot() != m_before);
                     },
                     scaled(90000))
                && client.isRunning(),
            qPrintable(client.whyNotReady()));
        QVERIFY(NetworkLab::snapshot().contains("blackhole"));

        makeHostile(path);
        QCOMPARE(
            ::lchown(QFile::encodeName(path).constData(), TestUser::uid(), TestUser::gid()), 0);
        const QByteArray state = stateOf(path);
        QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
        // Its bound, with room for the steps' own.
        QVERIFY2(process->waitForFinished(scaled(60000)), qPrintable(client.whyNotReady()));
        const QByteArray output = client.output();
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QVERIFY2(process->exitCode() == 0, output.right(3000).constData());
        // Where the run logged, from root's record: the lines go on.
        QVERIFY2(output.contains("VpnBackend Command Line: execute option --cleanup"),
            output.right(3000).constData());
        QVERIFY(!output.contains("Settings: not reading"));
        QCOMPARE(NetworkLab::snapshotDiff(m_before, NetworkLab::snapshot()), QString());
        QCOMPARE(stateOf(path), state);
    }

    // The settings file is a link into her dotfiles: the GUI settings
    // utility writes through it, the start reads it (the kill switch's
    // blackhole routes are laid), and the file stays where she keeps it,
    // hers, behind the link.
    void aLinkedSettingsFileIsHers()
    {
        const QString path = Settings().fileName();
        QVERIFY(QDir().mkpath(QFileInfo(dotfile()).path()));
        QFile::remove(dotfile());
        QVERIFY(QFile::rename(path, dotfile()));
        QVERIFY(QFile::link(dotfile(), path));
        QVERIFY(TestUser::ownTree(QFileInfo(dotfile()).path()));
        QCOMPARE(
            ::lchown(QFile::encodeName(path).constData(), TestUser::uid(), TestUser::gid()), 0);

        QProcess utility;
        utility.setProcessEnvironment(TestUser::sudoEnvironment());
        utility.setProcessChannelMode(QProcess::MergedChannels);
        utility.start(m_lab->client(), { "--guiSettingsUtility", "enableHighDpi" });
        QVERIFY(utility.waitForFinished(scaled(30000)));
        QVERIFY2(utility.exitStatus() == QProcess::NormalExit && utility.exitCode() == 0,
            utility.readAll().right(3000).constData());

        const QSharedPointer<QProcess> process = startUp();
        QVERIFY(process);
        LabProcess client(process);
        QCOMPARE(::kill(pid_t(client.processId()), SIGTERM), 0);
        QVERIFY2(process->waitForFinished(scaled(60000)), qPrintable(client.whyNotReady()));
        QVERIFY2(process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0,
            client.output().right(3000).constData());
        QVERIFY(!client.output().contains("Settings: not reading"));
        QCOMPARE(NetworkLab::snapshotDiff(m_before, NetworkLab::snapshot()), QString());

        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(QFileInfo(path).symLinkTarget(), dotfile());
        const QByteArray written = readFile(dotfile());
        QVERIFY2(written.contains("pixel-ratio-toggle=true")
                && written.contains("block-internet-when-not-connected=true"),
            written.constData());
        QCOMPARE(statusOf(dotfile()).st_uid, TestUser::uid());
    }

    void theCleanUpWritesHerLog_data()
    {
        QTest::addColumn<bool>("crash");
        // What is put in place of her log_0.txt before the clean-up runs.
        QTest::addColumn<QString>("planted");
        QTest::newRow("SIGTERM") << false << QString();
        QTest::newRow("SIGKILL, then --cleanup") << true << QString();
        QTest::newRow("SIGKILL, then --cleanup, with a file of root's as log_0.txt")
            << true << "root's file";
        QTest::newRow("SIGTERM, with a second name of a file of root's as log_0.txt")
            << false << "hard link";
    }

    // With the log in a file, the clean-up's lines join her log_0.txt,
    // written with her ids, whether the client turned into it on SIGTERM
    // or she started it after a crash. What is no file of hers with one
    // name in its place is left as it was, and the log goes to standard
    // error, which says why.
    void theCleanUpWritesHerLog()
    {
        QFETCH(bool, crash);
        QFETCH(QString, planted);
        writeSettings(LogHandlerOption::file());
        const QSharedPointer<QProcess> process = startUp();
        QVERIFY(process);
        LabProcess client(process);
        const QString log = logDirectory() + "/log_0.txt";
        QVERIFY(QFileInfo(log).size() > 0);

        const QString elsewhere = m_home->path() + "/elsewhere.txt";
        const QByteArray content("root's\n");
        if (!planted.isEmpty()) {
            QVERIFY(QFile::rename(log, logDirectory() + "/earlier.txt"));
            writeFile(planted == "hard link" ? elsewhere : log, content);
            if (planted == "hard link")
                QCOMPARE(::link(QFile::encodeName(elsewhere).constData(),
                             QFile::encodeName(log).constData()),
                    0);
        }
        const struct stat before = statusOf(log);

        QByteArray errors;
        if (crash) {
            QCOMPARE(::kill(pid_t(client.processId()), SIGKILL), 0);
            QVERIFY(process->waitForFinished(scaled(30000)));
            int exitCode = -1;
            errors = cleanUp(&exitCode);
            QVERIFY2(exitCode == 0, errors.right(3000).constData());
        } else {
            QCOMPARE(::kill(pid_t(client.processId()), SIGTERM), 0);
            QVERIFY2(process->waitForFinished(scaled(60000)), qPrintable(client.whyNotReady()));
            QVERIFY2(process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0,
                client.output().right(3000).constData());
            errors = client.output();
        }
        QCOMPARE(NetworkLab::snapshotDiff(m_before, NetworkLab::snapshot()), QString());

        const struct stat after = statusOf(log);
        if (planted.isEmpty()) {
            QVERIFY2(readFile(log).contains(cleanUpLine), readFile(log).right(3000).constData());
            QCOMPARE(after.st_uid, TestUser::uid());
            QCOMPARE(int(after.st_mode & 07777), 0600);
        } else {
            QCOMPARE(readFile(log), content);
            QCOMPARE(after.st_uid, before.st_uid);
            QCOMPARE(after.st_nlink, before.st_nlink);
            QVERIFY2(errors.contains("FileMessageHandler: Can't write to: " + log.toUtf8())
                    && errors.contains(cleanUpLine),
                errors.right(3000).constData());
        }
    }

private:
    QString logDirectory() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/logs";
    }
    QString dotfile() const { return m_home->path() + "/dotfiles/kelvoran.conf"; }

    // The client, started as sudo starts it, up in the tray with its
    // termination handler in place and the kill switch laid.
    QSharedPointer<QProcess> startUp()
    {
        TestUser::ownTree(QFileInfo(Settings().fileName()).path());
        const QSharedPointer<QProcess> process = m_lab->startClient({}, QProcess::MergedChannels);
        if (!process)
            return process;
        LabProcess client(process);
        const qint64 pid = client.processId();
        const bool up = QTest::qWaitFor(
            [&] {
                return !client.isRunning()
                    || (catchesSigterm(pid) && NetworkLab::snapshot().contains("blackhole"));
            },
            scaled(90000));
        if (up && client.isRunning())
            return process;
        qWarning().noquote() << client.whyNotReady();
        ::kill(-pid_t(pid), SIGKILL);
        process->waitForFinished(scaled(30000));
        int exitCode = -1;
        cleanUp(&exitCode);
        return {};
    }

    std::unique_ptr<TemporaryHome> m_home;
    std::unique_ptr<TrayHost> m_tray;
    std::unique_ptr<DemoLab> m_lab;
    QString m_before;
};

KELVORAN_ROOT_TEST_MAIN(TestHostileSettingsLab)
#include "tst_hostilesettingslab.moc"
