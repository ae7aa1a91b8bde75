#include "TestMain.h"
#include "TestUser.h"

#include "logging/FileMessageHandler.h"
#include "os/linux/RootSwitch.h"

#include <QDir>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;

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
};

KELVORAN_ROOT_TEST_MAIN(RootLoggingTest)
#include "tst_rootlogging.moc"
