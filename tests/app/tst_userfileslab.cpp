#include "NamespaceSandbox.h"
#include "TemporaryHome.h"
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

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvoran::test;

namespace {

const QByteArray cleanUpLine = "VpnBackend Command Line: execute option --cleanup";

// Idle in the tray with the kill switch laid at start: "block the internet
// when not connected".
void writeSettings(const LogHandlerOption *log)
{
    Settings().setLogHandlerOption(log);
    GuiSettings gui;
    gui.setTrayIconEnabled(true);
    gui.setStartMinimized(true);
    BackendSettings backend;
    backend.setBlockInternetWhenNotConnected(true);
    backend.setAutoConnectOnStartup(false);
}

QByteArray readFile(const QString &path)
{
    return TemporaryHome::readFile(path);
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Whether the client has its termination handler in place.
bool catchesSigterm(qint64 pid)
{
    for (const QByteArray &line : readFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith("SigCgt:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ULL << (SIGTERM - 1));
    return false;
}

struct stat statusOf(const QString &path)
{
    struct stat status { };
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status;
}

// The built program's clean-up, started as under sudo; its standard error.
QByteArray cleanUp(const QString &program, int *exitCode)
{
    QProcess process;
    process.setProcessEnvironment(TestUser::sudoEnvironment());
    process.start(program, { "--cleanup" });
    const bool ended = process.waitForFinished(scaled(120000));
    *exitCode = ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardError();
}

} // namespace

// The real program in the demo lab with the user's files where she keeps
// them: a settings file behind a link into her dotfiles, read, written and
// kept a link, whose kill switch the start lays; and her log file, into
// which the clean-up writes what it did after a SIGTERM and after a crash,
// with her ids, leaving a file of root's or a second name of one as it was.
class TestUserFilesLab : public QObject {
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
        writeSettings(LogHandlerOption::stdErr());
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
    }

    // The settings file back in its place, with the lab's hosts in it.
    void init()
    {
        const QString path = Settings().fileName();
        if (QFileInfo(path).isSymLink()) {
            QFile::remove(path);
            QFile::rename(dotfile(), path);
        }
        QDir(logDirectory()).removeRecursively();
    }

    // The settings file is a link into her dotfiles: the GUI settings
    // utility writes through it, the start reads it (the kill switch's
    // blackhole routes are laid), and the file stays where she keeps it,
    // hers, behind the link.
    void aLinkedSettingsFileIsHers()
    {
        const QString path = Settings().fileName();
        writeSettings(LogHandlerOption::stdErr());
        QVERIFY(QDir().mkpath(QFileInfo(dotfile()).path()));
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
            QVERIFY(writeFile(planted == "hard link" ? elsewhere : log, content));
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
            errors = cleanUp(m_lab->client(), &exitCode);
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
        cleanUp(m_lab->client(), &exitCode);
        return {};
    }

    std::unique_ptr<TemporaryHome> m_home;
    std::unique_ptr<TrayHost> m_tray;
    std::unique_ptr<DemoLab> m_lab;
    QString m_before;
};

KELVORAN_ROOT_TEST_MAIN(TestUserFilesLab)
#include "tst_userfileslab.moc"
