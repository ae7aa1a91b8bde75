#include "NullOsAbstraction.h"
#include "RecordingPeers.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"

#include "dialogs/SettingsWidget.h"
#include "dialogs/deleteLogFiles.h"
#include "gui/KelvoranMessageBox.h"
#include "logging/FileMessageHandler.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/stat.h>

using kelvoran::test::RecordingBackend;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;

namespace {

QString logsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/logs";
}

bool writeFile(const QString &path, const QByteArray &content = "line\n")
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QStringList entries()
{
    return QDir(logsFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

// The data location in a place the test user owns, for as long as it lives.
struct UserDataHome {
    UserDataHome() : saved(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
        ready = TestUser::own(dir.path()) && QDir().mkpath(logsFolder())
            && TestUser::ownTree(dir.path());
    }
    ~UserDataHome() { qputenv("XDG_DATA_HOME", saved); }

    QTemporaryDir dir;
    QByteArray saved;
    bool ready = false;
};

// Cleans through the settings widget's button and returns the texts of the
// boxes it showed (each answered with Ok); "Clean" enabled afterwards or not.
QStringList cleanThroughTheButton(bool *cleanEnabled = nullptr)
{
    NullOsAbstraction os;
    RecordingBackend backend;
    SettingsWidget widget;
    widget.setOsAbstraction(&os);
    widget.setVpnBackend(&backend);
    widget.load();
    QStringList shown;
    QTimer poll;
    poll.setInterval(kelvoran::test::scaled(20));
    QObject::connect(&poll, &QTimer::timeout, [&shown] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<KelvoranMessageBox *>(top);
            if (box && box->isVisible()) {
                shown << box->text();
                box->done(QMessageBox::Ok);
            }
        }
    });
    poll.start();
    auto *clean = widget.findChild<QPushButton *>("cleanLogFolderButton");
    clean->click();
    if (cleanEnabled)
        *cleanEnabled = clean->isEnabled();
    return shown;
}

} // namespace

// Cleaning the logs folder as the user: which files go, what stays, a file
// that cannot be removed, and the running file log handler going on in a
// new file afterwards.
class TestLogFolderCleaning : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(TestUser::ensure()); }

    void onlyLogFilesAreRemoved_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("numbered, dated and unnumbered") << QStringList { "log_0.txt", "log_1.txt",
            "log_5.txt", "log_20261214-101010.txt", "log_.txt" }
                                                        << QStringList();
        QTest::newRow("other names stay") << QStringList {
            "log_0.txt", "notes.txt", "log_6.txt", "log_1.txt.bak", "xlog_1.txt", "log_1xtxt"
        } << QStringList { "log_1.txt.bak", "log_1xtxt", "log_6.txt", "notes.txt", "xlog_1.txt" };
        QTest::newRow("a subfolder stays")
            << QStringList { "log_2.txt", "sub/" } << QStringList { "sub" };
    }

    void onlyLogFilesAreRemoved()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, left);
        UserDataHome home;
        QVERIFY(home.ready);
        for (const QString &name : files) {
            if (name.endsWith('/'))
                QVERIFY(QDir(logsFolder()).mkdir(name.chopped(1)));
            else
                QVERIFY(writeFile(logsFolder() + '/' + name));
        }
        QVERIFY(TestUser::ownTree(home.dir.path()));
        ScopedUserIds user;
        QVERIFY(user.isDropped());
        bool cleanEnabled = false;
        QCOMPARE(cleanThroughTheButton(&cleanEnabled), QStringList());
        QCOMPARE(entries(), left);
        QCOMPARE(cleanEnabled, !left.isEmpty());
    }

    // A numbered file in a folder the user may not change: the box says so
    // and deleteLogFiles reports the failure.
    void aFileThatStaysIsReported()
    {
        UserDataHome home;
        QVERIFY(home.ready);
        QVERIFY(writeFile(logsFolder() + "/log_0.txt"));
        // Root's folder: the user can neither change it nor make it writable.
        const QByteArray folder = QFile::encodeName(logsFolder());
        QCOMPARE(::chown(folder.constData(), 0, 0), 0);
        QCOMPARE(::chmod(folder.constData(), 0755), 0);
        {
            ScopedUserIds user;
            QVERIFY(user.isDropped());
            QCOMPARE(
                cleanThroughTheButton(), QStringList { "Some log file could not be deleted." });
            QVERIFY(!deleteLogFiles());
        }
        QCOMPARE(entries(), QStringList { "log_0.txt" });
    }

    // Without a usable data location nothing is removed and false comes back.
    void unusableFolderIsReported()
    {
        UserDataHome home;
        QVERIFY(home.ready);
        QVERIFY(QDir(logsFolder()).removeRecursively());
        QVERIFY(writeFile(logsFolder()));
        QVERIFY(TestUser::ownTree(home.dir.path()));
        ScopedUserIds user;
        QVERIFY(user.isDropped());
        QVERIFY(!deleteLogFiles());
        QVERIFY(QFileInfo(logsFolder()).isFile());
    }

    // The running handler goes on in a new current file the user can read.
    void handlerWritesANewFileAfterTheClean()
    {
        UserDataHome home;
        QVERIFY(home.ready);
        ScopedUserIds user;
        QVERIFY(user.isDropped());
        FileMessageHandler handler;
        qDebug("written before the clean");
        const QString current = logsFolder() + "/log_0.txt";
        QVERIFY(QFile::exists(current));
        QCOMPARE(cleanThroughTheButton(), QStringList());
        qDebug("written after the clean");
        QFile file(current);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY2(content.contains("written after the clean"), content.constData());
        QVERIFY(!content.contains("written before the clean"));
        struct stat status { };
        QCOMPARE(::stat(QFile::encodeName(current).constData(), &status), 0);
        QCOMPARE(int(status.st_mode & 07777), 0600);
        QCOMPARE(status.st_uid, uid_t(TestUser::uid()));
    }
};

KELVORAN_ROOT_TEST_MAIN(TestLogFolderCleaning)
#include "tst_logfoldercleaning.moc"
