#include "TestFiles.h"
#include "TestMain.h"
#include "TestUser.h"

#include "logging/FileMessageHandler.h"
#include "os/linux/RootSwitch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;

namespace {

// Qt's output in place of standard error while it lives: the lines a
// handler that cannot write its file passes on.
class PassedOn {
public:
    explicit PassedOn(QStringList *lines)
    {
        s_lines = lines;
        m_previous
            = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &,
                                         const QString &message) { s_lines->append(message); });
    }
    ~PassedOn() { qInstallMessageHandler(m_previous); }
    PassedOn(const PassedOn &) = delete;
    PassedOn &operator=(const PassedOn &) = delete;

private:
    static QStringList *s_lines;
    QtMessageHandler m_previous;
};

QStringList *PassedOn::s_lines = nullptr;

} // namespace

class RootLoggingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(TestUser::ensure()); }

    // Lines logged while the effective ids are root rotate the log and
    // create a new file; every file stays the user's, or later runs could
    // not open them.
    void filesMadeInsideARootScopeStayTheUsers()
    {
        QTemporaryDir data;
        QVERIFY(
            ::chown(QFile::encodeName(data.path()).constData(), TestUser::uid(), TestUser::gid())
            == 0);
        const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        const QString logs
            = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/logs";
        {
            ScopedUserIds user;
            QVERIFY(user.isDropped());
            FileMessageHandler handler;
            switchToRoot();
            const QString line(64 * 1024, QLatin1Char('x'));
            for (qint64 written = 0; written <= FileMessageHandler::maximumFileSize + line.size();
                 written += line.size())
                qDebug().noquote() << line;
            dropRoot();
        }
        qputenv("XDG_DATA_HOME", savedDataHome);

        const QStringList files = QDir(logs).entryList(QDir::Files, QDir::Name);
        QCOMPARE(files, QStringList({ "log_0.txt", "log_1.txt" }));
        for (const QString &name : files) {
            struct stat status { };
            QCOMPARE(::lstat(QFile::encodeName(logs + '/' + name).constData(), &status), 0);
            QCOMPARE(status.st_uid, uid_t(TestUser::uid()));
            QCOMPARE(status.st_gid, gid_t(TestUser::gid()));
            QCOMPARE(int(status.st_mode & 07777), 0600);
        }
    }

    // What a user can leave as file 0 in her own log folder: a file of
    // root's, a second name of a file of root's elsewhere (a hard link, as
    // the system lets her make where protected hard links are off), a
    // second name of a file of her own. The log is opened while the
    // thread's ids are raised: none of them is written or given to her, and
    // the lines go to the previous output.
    void foreignFilesInHerLogFolderAreLeftAsTheyWere_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("a file of root's") << "root's file";
        QTest::newRow("a hard link to a file of root's") << "root's link";
        QTest::newRow("a hard link to a file of hers") << "her link";
    }

    void foreignFilesInHerLogFolderAreLeftAsTheyWere()
    {
        QFETCH(QString, planted);
        QTemporaryDir data;
        const QByteArray dataPath = QFile::encodeName(data.path());
        QVERIFY(::chown(dataPath.constData(), TestUser::uid(), TestUser::gid()) == 0);
        const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dataPath);
        const QString logs
            = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/logs";
        QVERIFY(QDir().mkpath(logs));
        QVERIFY(TestUser::ownTree(data.path()));
        const QString file0 = logs + "/log_0.txt";
        const QString elsewhere = data.path() + "/elsewhere.txt";
        const QByteArray content("not a log\n");
        kelvoran::test::writeFile(planted == "root's file" ? file0 : elsewhere, content);
        if (planted != "root's file")
            QCOMPARE(::link(QFile::encodeName(elsewhere).constData(),
                         QFile::encodeName(file0).constData()),
                0);
        if (planted == "her link")
            QVERIFY(TestUser::own(elsewhere));
        struct stat before { };
        QCOMPARE(::lstat(QFile::encodeName(file0).constData(), &before), 0);

        QStringList passedOn;
        {
            ScopedUserIds user;
            QVERIFY(user.isDropped());
            const PassedOn previous(&passedOn);
            switchToRoot();
            {
                FileMessageHandler handler;
                qWarning("a line logged as root");
            }
            dropRoot();
        }
        qputenv("XDG_DATA_HOME", savedDataHome);

        struct stat after { };
        QCOMPARE(::lstat(QFile::encodeName(file0).constData(), &after), 0);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_nlink, before.st_nlink);
        QCOMPARE(int(after.st_mode & 07777), int(before.st_mode & 07777));
        QCOMPARE(kelvoran::test::readFile(file0), content);
        QVERIFY2(passedOn.contains("a line logged as root"), qPrintable(passedOn.join('\n')));
        QVERIFY2(passedOn.contains("FileMessageHandler: Can't write to: " + file0),
            qPrintable(passedOn.join('\n')));
    }

    // Her log folder kept elsewhere behind a link of hers, as her dotfiles
    // often are: the log is written there, with her ids or raised ones, and
    // the link stays a link.
    void aLogFolderBehindHerLinkIsWritten_data()
    {
        QTest::addColumn<bool>("raised");
        QTest::newRow("her ids") << false;
        QTest::newRow("raised ids") << true;
    }

    void aLogFolderBehindHerLinkIsWritten()
    {
        QFETCH(bool, raised);
        QTemporaryDir data;
        const QByteArray dataPath = QFile::encodeName(data.path());
        const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dataPath);
        const QString logs
            = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/logs";
        const QString kept = data.path() + "/dotfiles/kelvoran-logs";
        QVERIFY(QDir().mkpath(kept));
        QVERIFY(QDir().mkpath(QFileInfo(logs).path()));
        QVERIFY(QFile::link("../../dotfiles/kelvoran-logs", logs));
        QVERIFY(TestUser::ownTree(data.path()));

        QStringList passedOn;
        {
            ScopedUserIds user;
            QVERIFY(user.isDropped());
            const PassedOn previous(&passedOn);
            if (raised)
                switchToRoot();
            {
                FileMessageHandler handler;
                qWarning("a line in her kept log");
            }
            if (raised)
                dropRoot();
        }
        qputenv("XDG_DATA_HOME", savedDataHome);

        // A line the handler could not write it passes on.
        QVERIFY2(!passedOn.contains("a line in her kept log"), qPrintable(passedOn.join('\n')));
        QVERIFY(QFileInfo(logs).isSymLink());
        const QString file0 = kept + "/log_0.txt";
        QVERIFY2(kelvoran::test::readFile(file0).contains("a line in her kept log"),
            qPrintable(QDir(kept).entryList().join(' ')));
        struct stat status { };
        QCOMPARE(::lstat(QFile::encodeName(file0).constData(), &status), 0);
        QCOMPARE(status.st_uid, uid_t(TestUser::uid()));
    }
};

KELVORAN_ROOT_TEST_MAIN(RootLoggingTest)
#include "tst_rootlogging.moc"
