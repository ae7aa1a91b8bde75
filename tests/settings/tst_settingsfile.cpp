#include "TestMain.h"
#include "TestUser.h"

#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

using kelvoran::test::NamespaceSandbox;
using kelvoran::test::ScopedUserIds;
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
        const QString mountPoint = directory.path() + "/small";
        QVERIFY(QDir().mkpath(mountPoint));
        QCOMPARE(NamespaceSandbox::run("mount",
                     { "-t", "tmpfs", "-o", "size=" + size, "kelvoran-small", mountPoint }),
            0);
        const QString path = mountPoint + "/Kelvoran.conf";
        const QByteArray content = "[preferences]\ncredentials=" + QByteArray(5000, 'k') + "\n";
        const bool written
            = writeFile(path, content, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        const bool result = Settings(path).rewriteFile();
        const QByteArray after = TemporaryHome::readFile(path);
        const QStringList files = QDir(mountPoint).entryList(QDir::Files | QDir::Hidden);
        NamespaceSandbox::run("umount", { mountPoint });

        QVERIFY(written);
        QCOMPARE(result, rewritten);
        QCOMPARE(after, content);
        QCOMPARE(files, QStringList { "Kelvoran.conf" });
    }
};

KELVORAN_ROOT_TEST_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
