#include "NamespaceSandbox.h"
#include "TestMain.h"

#include "os/linux/MachineLock.h"
#include "os/linux/RootStateDirectory.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using Kind = RootStateDirectory::Kind;

namespace {

const QByteArray otherBoot = "4f0c1a52-9d7e-4c1b-8a35-2b6e0d9c7f10";

QByteArray currentBoot()
{
    QFile file("/proc/sys/kernel/random/boot_id");
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

QString recordPath(Kind kind, const QString &name)
{
    return RootStateDirectory::path(kind) + '/' + name;
}

bool plant(Kind kind, const QString &name, const QByteArray &content)
{
    QFile::remove(recordPath(kind, name));
    QFile file(recordPath(kind, name));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size()
        && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

// Root's records as the process keeps them: in the directories it opened
// once, beside its lock, of the boot they were written in.
class TestRootStateDirectory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(!currentBoot().isEmpty());
    }

    // Whatever comes to lie over the paths later (here a fresh tmpfs over
    // each), the records still go where the lock is, and are read there.
    void recordsStayBesideTheLock()
    {
        QCOMPARE(MachineLock::acquire(), MachineLock::Outcome::Held);
        const auto release = qScopeGuard([] { MachineLock::release(); });
        QVERIFY(RootStateDirectory::write(Kind::Persistent, "dns-layers", "start\n"));
        for (const Kind kind : { Kind::Boot, Kind::Persistent })
            QCOMPARE(::mount("kelvoran-other", QFile::encodeName(RootStateDirectory::path(kind)),
                         "tmpfs", 0, "mode=0700"),
                0);

        QVERIFY(RootStateDirectory::write(Kind::Boot, "host-routes", "routes\n"));
        QVERIFY(RootStateDirectory::write(Kind::Persistent, "resolv-conf.start", "copy\n"));
        for (const Kind kind : { Kind::Boot, Kind::Persistent })
            QCOMPARE(QDir(RootStateDirectory::path(kind)).entryList(QDir::Files), QStringList());
        QCOMPARE(RootStateDirectory::read(Kind::Boot, "host-routes"), QByteArray("routes\n"));
        QCOMPARE(
            RootStateDirectory::read(Kind::Persistent, "resolv-conf.start"), QByteArray("copy\n"));

        for (const Kind kind : { Kind::Boot, Kind::Persistent })
            QCOMPARE(::umount2(QFile::encodeName(RootStateDirectory::path(kind)), 0), 0);
        QVERIFY(QFile::exists(recordPath(Kind::Boot, "backend.lock")));
        QVERIFY(QFile::exists(recordPath(Kind::Boot, "host-routes")));
        QVERIFY(QFile::exists(recordPath(Kind::Persistent, "resolv-conf.start")));
        for (const Kind kind : { Kind::Boot, Kind::Persistent }) {
            for (const QString &name : QDir(RootStateDirectory::path(kind)).entryList(QDir::Files))
                QFile::remove(recordPath(kind, name));
        }
    }

    // On /run, a record of an earlier boot names what that boot ended: it
    // is removed unread. On disk it names the machine's files, which the
    // reboot kept: it is read. A record of an earlier version names no boot;
    // on /run, emptied at boot, it is of this one.
    void recordsOfABoot_data()
    {
        QTest::addColumn<bool>("onDisk");
        QTest::addColumn<QByteArray>("boot");
        QTest::addColumn<bool>("read");

        QTest::newRow("run, this boot") << false << currentBoot() << true;
        QTest::newRow("run, an earlier boot") << false << otherBoot << false;
        QTest::newRow("run, no boot") << false << QByteArray() << true;
        QTest::newRow("disk, this boot") << true << currentBoot() << true;
        QTest::newRow("disk, an earlier boot") << true << otherBoot << true;
        QTest::newRow("disk, no boot") << true << QByteArray() << true;
    }

    void recordsOfABoot()
    {
        QFETCH(bool, onDisk);
        QFETCH(QByteArray, boot);
        QFETCH(bool, read);
        const Kind kind = onDisk ? Kind::Persistent : Kind::Boot;
        const QByteArray content = "192.0.2.7/32 via 198.51.100.1 dev eth0\n";
        QVERIFY(
            plant(kind, "probe", boot.isEmpty() ? content : "boot-id " + boot + '\n' + content));

        QCOMPARE(RootStateDirectory::read(kind, "probe"),
            read ? std::optional<QByteArray>(content) : std::nullopt);
        QCOMPARE(QFile::exists(recordPath(kind, "probe")), read);
        QFile::remove(recordPath(kind, "probe"));
    }

    void writtenRecordNamesItsBoot()
    {
        QVERIFY(RootStateDirectory::write(Kind::Persistent, "probe", "start\n"));
        QFile file(recordPath(Kind::Persistent, "probe"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), "boot-id " + currentBoot() + "\nstart\n");
        struct stat status { };
        QCOMPARE(::fstat(file.handle(), &status), 0);
        QCOMPARE(status.st_mode & 07777, mode_t(0600));
        QVERIFY(file.remove());
    }

    // A link where a record belongs is not followed, a second name of a
    // file not taken for a record.
    void linksRefused_data()
    {
        QTest::addColumn<bool>("onDisk");
        QTest::addColumn<bool>("symbolic");

        QTest::newRow("run, symbolic link") << false << true;
        QTest::newRow("run, hard link") << false << false;
        QTest::newRow("disk, symbolic link") << true << true;
        QTest::newRow("disk, hard link") << true << false;
    }

    void linksRefused()
    {
        QFETCH(bool, onDisk);
        QFETCH(bool, symbolic);
        const Kind kind = onDisk ? Kind::Persistent : Kind::Boot;
        QFile::remove(recordPath(kind, "probe"));
        QVERIFY(plant(kind, "target", "nameserver 192.0.2.66\n"));
        const QByteArray target = QFile::encodeName(recordPath(kind, "target"));
        const QByteArray link = QFile::encodeName(recordPath(kind, "probe"));
        QCOMPARE(symbolic ? ::symlink(target, link) : ::link(target, link), 0);

        QCOMPARE(RootStateDirectory::read(kind, "probe"), std::nullopt);
        QFile::remove(recordPath(kind, "probe"));
        QFile::remove(recordPath(kind, "target"));
    }
};

KELVORAN_ROOT_TEST_MAIN(TestRootStateDirectory)
#include "tst_rootstatedirectory.moc"
