#include "TestMain.h"
#include "TestUser.h"

#include "base/AtomicFileWriter.h"
#include "base/ThreadEffectiveIds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using kelvoran::test::NamespaceSandbox;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TemporaryHome;
using kelvoran::test::TestUser;

namespace {

const QByteArray oldContent("the old content\n");
// The file system under test holds this much; each row's new content fits
// unless the row is about a full disk.
const QString diskSize = QStringLiteral("64k");
const mode_t newMode = 0640;

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QString reasonOf(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QStringList entriesOf(const QString &directory)
{
    return QDir(directory).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Stands for a writer that never returned.
const int killed = -1;

// Runs the write the way the row asks: as the user the client drops to, or in
// a child that the kernel kills once its file grows past 4 KiB, half way
// through the content.
int runWriter(const QString &fault, AtomicFileWriter &writer, const QByteArray &content)
{
    if (fault == "locked") {
        ScopedUserIds user;
        return user.isDropped() ? int(writer.write(content)) : killed;
    }
    if (fault != "crash")
        return int(writer.write(content));
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit fileSize { 4096, 4096 };
        const rlimit noCore { 0, 0 };
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::signal(SIGXFSZ, SIG_DFL);
        ::_exit(int(writer.write(content)));
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return int(AtomicFileWriter::Result::NotWritten);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ ? killed : WEXITSTATUS(status);
}

} // namespace

// Replacing a file on a small private file system, with what a full disk, a
// planted link, a locked directory or a crash half way leaves in the way.
class TestAtomicFileWriter : public QObject {
    Q_OBJECT

    QTemporaryDir m_base;
    QString m_directory;

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
    }

    void init()
    {
        m_directory = m_base.path() + "/small";
        QVERIFY(QDir().mkpath(m_directory));
        QCOMPARE(NamespaceSandbox::run("mount",
                     { "-t", "tmpfs", "-o", "size=" + diskSize + ",mode=0755", "kelvoran-small",
                         m_directory }),
            0);
    }

    void cleanup() { NamespaceSandbox::run("umount", { m_directory }); }

    void oldFileSurvivesEveryFailure_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("newSize");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("error");
        // The file that must hold the old content afterwards, if any.
        QTest::addColumn<QString>("survivor");

        const auto row = [](const char *tag, const char *fault, int newSize,
                             AtomicFileWriter::Result result, int error, const char *survivor) {
            QTest::newRow(tag) << fault << newSize << int(result) << error << survivor;
        };
        using Result = AtomicFileWriter::Result;
        row("nothing in the way", "none", 3000, Result::Written, 0, "");
        // The link itself is replaced; what it points to stays as it was.
        row("final name is a link", "link", 3000, Result::Written, 0, "victim");
        row("full disk", "none", 128 * 1024, Result::NotWritten, ENOSPC, "settings");
        row("directory not writable", "locked", 3000, Result::NotWritten, EACCES, "settings");
        row("final name is a directory", "directory", 3000, Result::NotReplaced, EISDIR,
            "settings/inside");
        row("kept when something is there", "keep", 3000, Result::AlreadyExists, EEXIST,
            "settings");
        QTest::newRow("killed half way") << "crash" << 16 * 1024 << killed << 0 << "settings";
    }

    void oldFileSurvivesEveryFailure()
    {
        QFETCH(QString, fault);
        QFETCH(int, newSize);
        QFETCH(int, result);
        QFETCH(int, error);
        QFETCH(QString, survivor);

        const QString path = m_directory + "/settings";
        if (fault == "link") {
            QVERIFY(writeFile(m_directory + "/victim", oldContent));
            QVERIFY(QFile::link("victim", path));
        } else if (fault == "directory") {
            QVERIFY(QDir().mkpath(path));
            QVERIFY(writeFile(path + "/inside", oldContent));
        } else {
            QVERIFY(writeFile(path, oldContent));
        }
        const QStringList before = entriesOf(m_directory);
        const QByteArray content(newSize, 'n');

        AtomicFileWriter writer(path, newMode);
        writer.setOwner(TestUser::uid(), TestUser::gid());
        if (fault == "keep")
            writer.setPlacement(AtomicFileWriter::Placement::KeepExisting);
        QCOMPARE(runWriter(fault, writer, content), result);

        if (error != 0)
            QVERIFY2(writer.errorString().endsWith(": " + reasonOf(error)),
                qPrintable(writer.errorString()));
        if (!survivor.isEmpty())
            QCOMPARE(TemporaryHome::readFile(m_directory + "/" + survivor), oldContent);
        if (result == int(AtomicFileWriter::Result::Written)) {
            struct stat status = {};
            QCOMPARE(::lstat(QFile::encodeName(path).constData(), &status), 0);
            QVERIFY(S_ISREG(status.st_mode));
            QCOMPARE(status.st_mode & 07777, newMode);
            QCOMPARE(status.st_uid, TestUser::uid());
            QCOMPARE(TemporaryHome::readFile(path), content);
        }
        // A writer that returned leaves no temporary file; one that was killed
        // leaves a private one beside the old file, never in its place.
        QStringList after = entriesOf(m_directory);
        if (result == killed) {
            QCOMPARE(after.size(), before.size() + 1);
            QVERIFY2(after.first().startsWith(".settings."), qPrintable(after.join(' ')));
            after.removeFirst();
        }
        QCOMPARE(after, before);
    }

    // Her file behind her link (into her dotfiles): written with her ids,
    // the file the link leads to is replaced, in its own directory, and the
    // link stays; where the thread's ids are raised the link itself is
    // replaced, as ever, and what it leads to stays as it was.
    void followsHerLinksOnlyWithHerIds_data()
    {
        QTest::addColumn<bool>("raised");
        QTest::newRow("her ids") << false;
        QTest::newRow("raised ids") << true;
    }

    void followsHerLinksOnlyWithHerIds()
    {
        QFETCH(bool, raised);
        const QString path = m_directory + "/settings";
        const QString target = m_directory + "/dotfiles/target";
        QVERIFY(QDir().mkpath(m_directory + "/dotfiles"));
        QVERIFY(writeFile(target, oldContent));
        QVERIFY(QFile::link("dotfiles/target", path));
        QVERIFY(TestUser::ownTree(m_directory));
        // Hers to reach.
        QVERIFY(QFile::setPermissions(m_base.path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                | QFileDevice::ExeOther));
        const QByteArray content(100, 'n');
        AtomicFileWriter::Result result = AtomicFileWriter::Result::NotWritten;
        {
            ScopedUserIds user;
            QVERIFY(user.isDropped());
            if (raised)
                QVERIFY(
                    ThreadEffectiveIds::setUser(0) == 0 && ThreadEffectiveIds::setGroup(0) == 0);
            AtomicFileWriter writer(path, newMode);
            writer.followLinks();
            result = writer.write(content);
            if (raised)
                QVERIFY(ThreadEffectiveIds::setGroup(TestUser::gid()) == 0
                    && ThreadEffectiveIds::setUser(TestUser::uid()) == 0);
        }
        QCOMPARE(result, AtomicFileWriter::Result::Written);
        QCOMPARE(QFileInfo(path).isSymLink(), !raised);
        QCOMPARE(TemporaryHome::readFile(path), content);
        QCOMPARE(TemporaryHome::readFile(target), raised ? oldContent : content);
        QCOMPARE(entriesOf(m_directory + "/dotfiles"), QStringList { "target" });
    }
};

KELVORAN_ROOT_TEST_MAIN(TestAtomicFileWriter)
#include "tst_atomicfilewriter.moc"
