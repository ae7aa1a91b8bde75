/*
 * Makes the key file once with the user's effective id and once with root's, then checks its
 * owner, mode and neighbours. The process must be able to regain root, both for the chown and for
 * the raised row.
 */
#include "settings/InstallationKey.h"

#include "TestMain.h"
#include "TestUser.h"

#include <sys/stat.h>
#include <unistd.h>

using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;

// The client runs as the invoking user and raises its effective ids to root
// only around some operations; the key of the stored secrets must belong to
// that user whichever ids were in force when it was made.
class SecretKeyOwnerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
    }

    void keyBelongsToTheInvokingUser_data()
    {
        QTest::addColumn<bool>("raised");
        QTest::newRow("made as the user") << false;
        QTest::newRow("made while raised to root") << true;
    }

    void keyBelongsToTheInvokingUser()
    {
        QFETCH(bool, raised);
        QTemporaryDir dir;
        // QTemporaryDir makes a directory that only its creator can enter, so the user must own it
        // before a key can be made there with dropped ids.
        QCOMPARE(
            ::chown(QFile::encodeName(dir.path()).constData(), TestUser::uid(), TestUser::gid()),
            0);
        const QString settingsFile = dir.filePath("Kelvoran.conf");

        std::optional<QByteArray> made;
        std::optional<QByteArray> readBack;
        bool created = false;
        {
            ScopedUserIds user;
            QVERIFY(user.isDropped());
            if (raised)
                QCOMPARE(::seteuid(0), 0);
            made = InstallationKey(settingsFile).loadOrCreate(&created);
            // Dropping again before load() proves that the user can read the key; root could read
            // it whoever owned it.
            if (raised)
                QCOMPARE(::seteuid(TestUser::uid()), 0);
            readBack = InstallationKey(settingsFile).load();
        }
        QVERIFY(created);
        QVERIFY(made.has_value());
        QCOMPARE(readBack, made);

        struct stat status { };
        QCOMPARE(::stat(QFile::encodeName(dir.filePath("Kelvoran.key")).constData(), &status), 0);
        QCOMPARE(status.st_uid, TestUser::uid());
        QCOMPARE(status.st_gid, TestUser::gid());
        // The mask also covers the setuid, setgid and sticky bits, so none of them may be set.
        QCOMPARE(status.st_mode & 07777, mode_t(0600));
        // Hidden files are listed too, so a temporary file left beside the key would fail this.
        QCOMPARE(
            QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "Kelvoran.key" });
    }
};

KELVORAN_ROOT_TEST_MAIN(SecretKeyOwnerTest)
#include "tst_secretkeyowner.moc"
