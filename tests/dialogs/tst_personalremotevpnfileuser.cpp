/*
 * Writes a WireGuard configuration as root, gives it an owner and a mode, and checks whether the
 * entry dialog accepts its path. Each row chooses the file's owner and the ids held while the
 * dialog reads. The work that needs root, on the directory, the file and its owner, comes before
 * the ids are dropped. They stay dropped while the dialog is built and filled.
 */
#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestUser.h"
#include "ToolRun.h"

#include "dialogs/PersonalRemoteVpnEntryDialog.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <unistd.h>

using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;
using kelvoran::test::toolOutput;

// The configuration file is read with the ids of the user who runs the
// client, never with root's: a file only root may read fails the check.
class TestPersonalRemoteVpnFileUser : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
    }

    void readWithTheUsersIds_data()
    {
        QTest::addColumn<bool>("ownedByUser");
        QTest::addColumn<bool>("asUser");
        QTest::addColumn<bool>("ok");
        QTest::newRow("the user's file, as the user") << true << true << true;
        QTest::newRow("root's file, as the user") << false << true << false;
        // The same file passes as root: the refusal above comes from the ids.
        QTest::newRow("root's file, as root") << false << false << true;
    }

    void readWithTheUsersIds()
    {
        QFETCH(bool, ownedByUser);
        QFETCH(bool, asUser);
        QFETCH(bool, ok);
        QTemporaryDir dir;
        // The directory is open to its owner alone, so without this the user could not reach the
        // file and a refusal would say nothing about the file's own mode.
        QVERIFY(TestUser::own(dir.path()));
        const QString path = dir.filePath("peer.conf");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Real keys make the text valid, which leaves access as the one reason for a refusal.
            file.write(("[Interface]\nPrivateKey = " + toolOutput("wg", { "genkey" })
                + "\nAddress = 192.0.2.2/32\n\n[Peer]\nPublicKey = "
                + toolOutput("wg", { "pubkey" }, toolOutput("wg", { "genkey" }).toUtf8())
                + "\nAllowedIPs = 0.0.0.0/0\nEndpoint = 203.0.113.77:51820\n")
                           .toUtf8());
        }
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        if (ownedByUser)
            QCOMPARE(::chown(path.toLocal8Bit().constData(), TestUser::uid(), TestUser::gid()), 0);

        std::unique_ptr<ScopedUserIds> ids;
        if (asUser) {
            ids = std::make_unique<ScopedUserIds>();
            QVERIFY(ids->isDropped());
            QCOMPARE(::geteuid(), TestUser::uid());
        }
        PersonalRemoteVpnEntryDialog dialog;
        // Setting the text is enough to start the check; Ok is not pressed.
        dialog.findChild<QLineEdit *>("serverSitesPersonalRemoteVpnConfigFilePath")->setText(path);
        QCOMPARE(dialog.findChild<QPushButton *>("okButton")->isEnabled(), ok);
        // A refused file must leave no endpoint behind in the entry.
        QCOMPARE(dialog.entry().endpointHost().isEmpty(), !ok);
    }
};

KELVORAN_ROOT_TEST_MAIN(TestPersonalRemoteVpnFileUser)
#include "tst_personalremotevpnfileuser.moc"
