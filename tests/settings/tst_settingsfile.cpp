#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "SmallTmpfs.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"

#include "settings/BackendSettings.h"
#include "settings/InstallationKey.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using kelvoran::test::LogCapture;
using kelvoran::test::NamespaceSandbox;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::SmallTmpfs;
using kelvoran::test::TemporaryHome;
using kelvoran::test::TestUser;

namespace {

struct stat fileStatus(const QString &path)
{
    struct stat status = {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return status;
}

bool writeFile(const QString &path, const QByteArray &content, QFileDevice::Permissions mode)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size()
        && file.setPermissions(mode);
}

// A limit on the size of the files this process writes, which the program
// meets with SIGXFSZ ignored, as the client runs; both are put back.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = { bytes, m_saved.rlim_max };
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isSet() const { return m_set; }
    void lift()
    {
        if (!m_set)
            return;
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
        m_set = false;
    }

private:
    struct rlimit m_saved = {};
    void (*m_handler)(int) = SIG_DFL;
    bool m_set = false;
};

// The settings of a user with stored credentials, in about 5 kB.
void writeUsersSettings(const QString &path)
{
    BackendSettings settings(path);
    settings.setLoginCredentials("maria", "first secret");
    settings.setSecurityToken("token-of-maria");
    for (int site = 0; site < 140; ++site)
        settings.addFavorite(QStringLiteral("USA-City%1").arg(site));
}

QStringList failureLines(const LogCapture &log)
{
    return log.lines().filter("Settings: cannot write");
}

} // namespace

// The repair of the settings file as the program runs it: with the invoking
// user's ids on a file an earlier root run left behind, and on a disk that
// fills up half way.
class TestSettingsFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
    }

    // A run of failures is logged once for the process: a write that
    // completes ends the one a failed row left.
    void init()
    {
        QTemporaryDir writable;
        Settings settings(writable.filePath("Kelvoran.conf"));
        settings.addFavorite("FRA-Paris");
        QVERIFY(settings.sync());
    }

    void rewriteHandsARootOwnedFileToTheUser()
    {
        QTemporaryDir directory;
        QVERIFY(::chown(QFile::encodeName(directory.path()).constData(), TestUser::uid(),
                    TestUser::gid())
            == 0);
        const QString path = directory.path() + "/Kelvoran.conf";
        const QByteArray content(
            "[preferences]\ntray-icon-enabled=true\n\n[connect]\ntunnelType=OpenVPN\n");
        QVERIFY(writeFile(path, content,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                | QFileDevice::ReadOther));
        QCOMPARE(fileStatus(path).st_uid, uid_t(0));

        {
            ScopedUserIds user;
            QVERIFY(user.isDropped());
            Settings settings(path);
            QVERIFY(!settings.isWritable());
            QVERIFY(settings.rewriteFile());
            QVERIFY(Settings(path).isWritable());
        }
        const struct stat status = fileStatus(path);
        QCOMPARE(status.st_uid, TestUser::uid());
        QCOMPARE(int(status.st_mode & 07777), 0600);
        QCOMPARE(TemporaryHome::readFile(path), content);
        QCOMPARE(QDir(directory.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList { "Kelvoran.conf" });
    }

    void rewriteOnAFullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<bool>("rewritten");
        // The settings take two pages: three cannot hold a second copy.
        QTest::newRow("full") << "12k" << false;
        QTest::newRow("room to spare") << "64k" << true;
    }

    void rewriteOnAFullDiskKeepsTheOldFile()
    {
        QFETCH(QString, size);
        QFETCH(bool, rewritten);
        QTemporaryDir directory;
        SmallTmpfs disk(directory.path() + "/small", size);
        QVERIFY(disk.isMounted());
        const QString path = disk.filePath("Kelvoran.conf");
        const QByteArray content = "[preferences]\ncredentials=" + QByteArray(5000, 'k') + "\n";
        const bool written
            = writeFile(path, content, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        const bool result = Settings(path).rewriteFile();
        const QByteArray after = TemporaryHome::readFile(path);

        QVERIFY(written);
        QCOMPARE(result, rewritten);
        QCOMPARE(after, content);
        QCOMPARE(disk.files(), QStringList { "Kelvoran.conf" });
    }

    // A write that cannot complete, on a disk with one page free or under a
    // file-size limit, leaves the file as it was, says so once, and the
    // process goes on with what it set, which the next write that can
    // complete puts on the disk.
    void aWriteThatCannotCompleteKeepsTheFile_data()
    {
        QTest::addColumn<bool>("sizeLimit");
        QTest::addColumn<bool>("newFile");
        // The system's own words, which the log line names.
        QTest::addColumn<QString>("reason");
        QTest::newRow("one page free") << false << false << QString(std::strerror(ENOSPC));
        QTest::newRow("file-size limit") << true << false << QString(std::strerror(EFBIG));
        QTest::newRow("new file, no room") << false << true << QString(std::strerror(ENOSPC));
    }

    void aWriteThatCannotCompleteKeepsTheFile()
    {
        QFETCH(bool, sizeLimit);
        QFETCH(bool, newFile);
        QFETCH(QString, reason);
        QTemporaryDir directory;
        SmallTmpfs disk(directory.path() + "/small", "64k");
        QVERIFY(disk.isMounted());
        const QString path = disk.filePath("Kelvoran.conf");
        bool created = false;
        if (newFile)
            QVERIFY(InstallationKey(path).loadOrCreate(&created));
        else
            writeUsersSettings(path);
        const QByteArray before = TemporaryHome::readFile(path);
        QVERIFY(newFile || before.size() > 4096);

        std::unique_ptr<FileSizeLimit> limit;
        if (sizeLimit) {
            limit = std::make_unique<FileSizeLimit>(2000);
            QVERIFY(limit->isSet());
        } else {
            QVERIFY(disk.fill(newFile ? 0 : 1));
        }
        LogCapture log;
        {
            BackendSettings settings(path);
            settings.setLoginCredentials("maria", "second secret");
            settings.addFavorite("DEU-Berlin");
            QVERIFY(!settings.sync());
        }
        {
            Settings(path).addFavorite("FRA-Paris");
        }

        QCOMPARE(TemporaryHome::readFile(path), before);
        QCOMPARE(disk.files().filter("Kelvoran.conf"), QStringList { "Kelvoran.conf" });
        QCOMPARE(failureLines(log).size(), 1);
        QVERIFY2(failureLines(log).first().contains(" - " + reason + " - "),
            qPrintable(failureLines(log).first()));
        QVERIFY(!log.text().contains("second secret"));
        {
            BackendSettings settings(path);
            QCOMPARE(settings.loginPassword(), QString("second secret"));
            QVERIFY(settings.isFavorite("DEU-Berlin") && settings.isFavorite("FRA-Paris"));
        }

        if (limit)
            limit->lift();
        else
            QVERIFY(disk.empty());
        QVERIFY(Settings(path).sync());
        QCOMPARE(log.lines().filter("Settings: wrote").size(), 1);
        // Read back as another process would: a copy, with its key, that no
        // object has open.
        const QString copy = disk.filePath("copy/Kelvoran.conf");
        QVERIFY(QDir().mkpath(disk.filePath("copy")));
        QVERIFY(QFile::copy(path, copy));
        QVERIFY(QFile::copy(InstallationKey(path).filePath(), InstallationKey(copy).filePath()));
        BackendSettings written(copy);
        QCOMPARE(written.loginPassword(), QString("second secret"));
        QCOMPARE(written.securityToken(), QString(newFile ? "" : "token-of-maria"));
        QVERIFY(written.isFavorite("FRA-Paris") && written.isFavorite("USA-City0") != newFile);
    }

    // Where she keeps it: a settings file that is a link into her dotfiles
    // (a relative link, as the tools that keep them make, or a link to a
    // link) is read and written as any program of hers would, through the
    // link, which stays a link. The repair rewrites the file the link leads
    // to, as hers, and keeps the link too.
    void aLinkedSettingsFileIsReadAndWrittenThroughTheLink_data()
    {
        QTest::addColumn<QStringList>("links");
        QTest::newRow("a relative link") << QStringList { "../dotfiles/kelvoran.conf" };
        QTest::newRow("a link to a link")
            << QStringList { "Kelvoran-link.conf", "../dotfiles/kelvoran.conf" };
    }

    void aLinkedSettingsFileIsReadAndWrittenThroughTheLink()
    {
        QFETCH(QStringList, links);
        QTemporaryDir home;
        QVERIFY(TestUser::own(home.path()));
        const QString target = home.filePath("dotfiles/kelvoran.conf");
        const QString path = home.filePath("config/Kelvoran.conf");
        QString linkPath = path;
        {
            ScopedUserIds user;
            QVERIFY(user.isDropped());
            QVERIFY(
                QDir().mkpath(home.filePath("dotfiles")) && QDir().mkpath(home.filePath("config")));
            QVERIFY(writeFile(target, "[preferences]\nblock-internet-when-not-connected=true\n",
                QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            for (const QString &link : links) {
                QCOMPARE(::symlink(QFile::encodeName(link).constData(),
                             QFile::encodeName(linkPath).constData()),
                    0);
                linkPath = home.filePath("config/" + link);
            }

            LogCapture log;
            {
                BackendSettings settings(path);
                QVERIFY(settings.blockInternetWhenNotConnected());
                QVERIFY(settings.isWritable());
                QCOMPARE(settings.problem(), QString());
                settings.addFavorite("FRA-Paris");
                QVERIFY(settings.sync());
            }
            QVERIFY(BackendSettings(path).isFavorite("FRA-Paris"));
            QVERIFY(Settings(path).rewriteFile());
            QVERIFY2(log.lines(QtWarningMsg).isEmpty(), qPrintable(log.text()));
        }
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(QFileInfo(path).canonicalFilePath(), QFileInfo(target).canonicalFilePath());
        const QByteArray written = TemporaryHome::readFile(target);
        QVERIFY2(written.contains("block-internet-when-not-connected=true")
                && written.contains("favorite=true"),
            written.constData());
        const struct stat status = fileStatus(target);
        QCOMPARE(status.st_uid, TestUser::uid());
        QCOMPARE(int(status.st_mode & 07777), 0600);
        // Nothing left beside the link or the file.
        QCOMPARE(QDir(home.filePath("dotfiles")).entryList(QDir::Files | QDir::Hidden),
            QStringList { "kelvoran.conf" });
    }

    // The file is the user's to replace, before the store is made or while
    // it is in use: one that is no regular file (also behind a link) or
    // larger than a settings file may be is neither read (a FIFO would hold
    // the reader, a large file would be read whole) nor written over; the
    // store runs on the defaults and one line names the file and why, as
    // its problem does, never a path of the program's own. Replaced while
    // in use, it is checked again as QSettings reads it, which would
    // otherwise write its changes over a file it failed to read. (A FIFO put
    // in place while a store is in use is opened by QSettings itself: that
    // holds only the user's own client.)
    void filesThatAreNotSettingsFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("whileInUse");
        QTest::addColumn<QString>("reason");
        const QString large = "it holds 4194305 bytes, more than the 4194304 bytes it may hold";
        const QString fifo = "it is a FIFO (a named pipe), not a regular file";
        QTest::newRow("a FIFO") << "fifo" << false << fifo;
        QTest::newRow("a link to a FIFO") << "link to fifo" << false << fifo;
        QTest::newRow("a link to a directory")
            << "link to directory" << false << "it is a directory, not a regular file";
        QTest::newRow("one byte above 4 MiB") << "large" << false << large;
        QTest::newRow("one byte above 4 MiB, put in place while in use")
            << "large" << true << large;
    }

    void filesThatAreNotSettingsFiles()
    {
        QFETCH(QString, kind);
        QFETCH(bool, whileInUse);
        QFETCH(QString, reason);
        QTemporaryDir directory;
        QVERIFY(TestUser::own(directory.path()));
        const QString path = directory.path() + "/Kelvoran.conf";
        const QString elsewhere = directory.path() + "/elsewhere.conf";
        const QByteArray content("[connection-pref]\nserverSiteid=FRA-Lyon\n");
        QVERIFY(writeFile(path, content, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(writeFile(elsewhere, content, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        for (const QString &file : { path, elsewhere })
            QVERIFY(TestUser::own(file));
        const auto makeHostile = [&] {
            if (kind == "large")
                return QFile::resize(path, 4 * 1024 * 1024 + 1);
            QFile::remove(path);
            if (kind == "link to directory")
                return QFile::link(directory.path(), path);
            const QString fifo = kind == "fifo" ? path : directory.path() + "/elsewhere.fifo";
            return (kind == "fifo" || QFile::link(fifo, path))
                && ::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0
                && ::chown(QFile::encodeName(fifo).constData(), TestUser::uid(), TestUser::gid())
                == 0;
        };
        const auto state = [&] {
            const QFileInfo file(path);
            return QStringList { QString::number(fileStatus(path).st_mode, 8), file.symLinkTarget(),
                QString::number(file.size()),
                QString::fromLatin1(TemporaryHome::readFile(elsewhere)) };
        };

        LogCapture log;
        {
            ScopedUserIds user;
            std::unique_ptr<Settings> inUse;
            if (whileInUse) {
                inUse = std::make_unique<Settings>(path);
                QCOMPARE(inUse->serverSiteId(), QString("FRA-Lyon"));
                // Another size and time: QSettings reads it again at the sync.
                QTest::qWait(20);
            }
            QVERIFY(makeHostile());
            const QStringList before = state();
            // First in a thread of its own: QSettings' own open would wait
            // on a FIFO that no one writes for ever.
            std::future<QString> first
                = std::async(std::launch::async, [&path] { return Settings(path).serverSiteId(); });
            if (first.wait_for(std::chrono::milliseconds(kelvoran::test::scaled(10000)))
                != std::future_status::ready) {
                // A writer lets the open return, so that the thread can end.
                const int writer
                    = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
                first.wait();
                ::close(writer);
                QFAIL("the settings file was waited on");
            }
            QCOMPARE(first.get(), QString("USA-Dallas"));
            Settings settings(path);
            QCOMPARE(settings.serverSiteId(), QString("USA-Dallas"));
            QVERIFY(!settings.isWritable());
            QVERIFY2(settings.problem().startsWith(reason), qPrintable(settings.problem()));
            settings.addFavorite("FRA-Paris");
            QVERIFY(!settings.sync());
            QString why;
            QVERIFY(!settings.rewriteFile(&why));
            QVERIFY2(why.startsWith(reason), qPrintable(why));
            if (inUse) {
                inUse->addFavorite("DEU-Berlin");
                QVERIFY(!inUse->sync());
            }
            QCOMPARE(state(), before);
        }
        QVERIFY2(log.lines(QtWarningMsg)
                     .contains("Settings: not reading " + path + ": " + reason
                         + "; the defaults are used and the file is left as it is"),
            qPrintable(log.text()));
        QVERIFY2(!log.text().contains("/proc/"), qPrintable(log.text()));
    }

    // Where QSettings cannot even make the new file beside the old one, so
    // that the writer never runs, the one log line still names the system's
    // reason, and the file stays as it was.
    void aRefusedWriteNamesTheReason_data()
    {
        QTest::addColumn<bool>("readOnlyDisk");
        QTest::addColumn<bool>("usersDirectory");
        QTest::addColumn<QString>("reason");
        QTest::newRow("read-only file system") << true << true << QString(std::strerror(EROFS));
        QTest::newRow("a file of root's") << false << true << QString(std::strerror(EACCES));
        QTest::newRow("no file, a directory of root's")
            << false << false << QString(std::strerror(EACCES));
    }

    void aRefusedWriteNamesTheReason()
    {
        QFETCH(bool, readOnlyDisk);
        QFETCH(bool, usersDirectory);
        QFETCH(QString, reason);
        QTemporaryDir directory;
        QVERIFY(QFile::setPermissions(directory.path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                | QFileDevice::ReadOther | QFileDevice::ExeOther));
        SmallTmpfs disk(directory.path() + "/small", "64k");
        QVERIFY(disk.isMounted());
        QVERIFY(QFile::setPermissions(disk.filePath("."),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                | QFileDevice::ReadOther | QFileDevice::ExeOther));
        if (usersDirectory)
            QVERIFY(TestUser::own(disk.filePath(".")));
        const QString path = disk.filePath("Kelvoran.conf");
        const QByteArray content("[preferences]\ntray-icon-enabled=true\n");
        if (usersDirectory) {
            QVERIFY(writeFile(path, content,
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
            if (readOnlyDisk)
                QVERIFY(TestUser::own(path));
        }
        if (readOnlyDisk)
            QCOMPARE(NamespaceSandbox::run("mount", { "-o", "remount,ro", disk.filePath(".") }), 0);
        const QStringList files = disk.files();

        LogCapture log;
        {
            ScopedUserIds user;
            QVERIFY(user.isDropped());
            Settings settings(path);
            settings.addFavorite("DEU-Berlin");
            QVERIFY(!settings.sync());
        }
        QCOMPARE(failureLines(log).size(), 1);
        QVERIFY2(failureLines(log).first().contains(" - " + reason + " - "),
            qPrintable(failureLines(log).first()));
        QCOMPARE(TemporaryHome::readFile(path), usersDirectory ? content : QByteArray());
        QCOMPARE(disk.files(), files);
    }
};

KELVORAN_ROOT_TEST_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
