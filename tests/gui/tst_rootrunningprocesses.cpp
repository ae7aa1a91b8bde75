#include "TestMain.h"
#include "TestUser.h"

#include "gui/listRunningProcesses.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <unistd.h>
#include <vector>

using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;

namespace {

// The query of the settings dialog's process picker.
RunningProcessQuery pickerQuery()
{
    return { "ps", { "-eo", "euid,args" }, QString::number(getuid()),
        QRegExp(QStringLiteral("^\\s*(\\d+)\\s+([^ ]+)")) };
}

} // namespace

// The process listing against the real ps, with processes of the test user
// and of root, run with the ids the client has after dropping root.
class TestRootRunningProcesses : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
    }

    void listsOnlyTheUsersProgramsOnceEachSortedWithoutCase()
    {
        QTemporaryDir dir;
        QVERIFY(TestUser::own(dir.path()));
        for (const QString name : { "alpha-sleep", "Beta-sleep", "gamma-sleep" })
            QVERIFY(QFile::copy("/usr/bin/sleep", dir.filePath(name)));
        QVERIFY(TestUser::ownTree(dir.path()));

        std::vector<std::unique_ptr<QProcess>> children;
        auto start = [&](const QString &name) {
            children.push_back(std::make_unique<QProcess>());
            children.back()->start(dir.filePath(name), { "600" });
            return children.back()->waitForStarted(kelvoran::test::scaled(30000));
        };
        // Root's program first, then the user's: two of one program, one of another.
        QVERIFY(start("gamma-sleep"));
        QStringList names;
        {
            ScopedUserIds user;
            QVERIFY(user.isDropped());
            QVERIFY(start("Beta-sleep"));
            QVERIFY(start("alpha-sleep"));
            QVERIFY(start("alpha-sleep"));
            names = listRunningProcesses(pickerQuery());
        }
        for (const auto &child : children) {
            child->kill();
            child->waitForFinished(kelvoran::test::scaled(30000));
        }
        // ps itself runs as the user, and so does this test while it asks.
        // Other tests' sandboxes share the process list and may run programs
        // as the same user meanwhile, so the list may hold more names.
        for (const QString &name :
            { QStringLiteral("alpha-sleep"), QStringLiteral("Beta-sleep"), QStringLiteral("ps"),
                QFileInfo(QCoreApplication::applicationFilePath()).fileName() })
            QCOMPARE(names.count(name), 1);
        QVERIFY(!names.contains("gamma-sleep"));
        QStringList sorted = names;
        sorted.removeDuplicates();
        sorted.sort(Qt::CaseInsensitive);
        QCOMPARE(names, sorted);
    }

    void programRunsWithTheUsersIdsOnly()
    {
        // awk names itself after its real, effective, saved and file-system
        // user ids (a shell would drop a raised id by itself).
        const QStringList arguments { R"(/^Uid:/ { print $2 " ids-" $2 "-" $3 "-" $4 "-" $5 })",
            "/proc/self/status" };
        const QString uid = QString::number(TestUser::uid());
        QStringList names;
        {
            ScopedUserIds user;
            QVERIFY(user.isDropped());
            // Asked from inside a root section: the lister still gets none of it.
            QCOMPARE(seteuid(0), 0);
            names = listRunningProcesses({ "awk", arguments, uid, QRegExp("^(\\d+) (\\S+)$") });
        }
        const QString allTheUsers = QStringList { "ids", uid, uid, uid, uid }.join('-');
        QCOMPARE(names, QStringList { allTheUsers });
    }
};

KELVORAN_ROOT_TEST_MAIN(TestRootRunningProcesses)
#include "tst_rootrunningprocesses.moc"
