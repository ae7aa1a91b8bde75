/*
 * Exercises how LinuxAbstractionImpl writes, checks and removes the start-up entry under a user's
 * .config/autostart, and how it gets that user into the kelvoran group. A sandboxed case builds a
 * layer with chosen options, spies on its errorMessage signal and calls it in an inner block with
 * the test user's ids. When the block ends the ids are back, and the case compares the reports and
 * inspects the files or the group database. Ownership has to be arranged before the ids drop. The
 * group cases share one /etc, so a case that makes the group also deletes it.
 */
#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestUser.h"

#include "os/NetworkProtectionFactory.h"
#include "os/linux/GroupsManager.h"
#include "os/linux/LinuxAbstractionImpl.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using kelvoran::test::LogCapture;
using kelvoran::test::NamespaceSandbox;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;

namespace {

// Autostart never makes tunnels or name servers.
class NoProtectionFactory : public NetworkProtectionFactory {
public:
    // The creators hand out null pointers, so code under test that reached for a tunnel or a name
    // server would have no object to work with.
    QSharedPointer<VpnInterface> createTunInterface(OsAbstraction *) override { return {}; }
    QSharedPointer<VpnInterface> createWireGuardInterface(OsAbstraction *, bool) override
    {
        return {};
    }
    QSharedPointer<VpnInterface> createWireGuardInterfaceWithCustomKey(
        OsAbstraction *, const QByteArray &) override
    {
        return {};
    }
    QSharedPointer<VpnInterface> createWireGuardInterfaceWithCustomConfig(
        OsAbstraction *, const WireGuardConfig &) override
    {
        return {};
    }
    QSharedPointer<VpnInterface> createNullInterface() override { return {}; }
    QSharedPointer<DnsManager> createDnsManager() override { return {}; }
    bool hasWireGuardTool() override { return false; }
    void deleteWireGuardInterface(const QString &) override { }
    void removeLeftoverOutsideDnsBlocker() override { }
    void removeLeftoverLanBlocker() override { }
};

// Failed entries and failed group preconditions both reach the user under this title; the text
// tells them apart.
const QString enablingTitle = QStringLiteral("Error enabling Autostart option");
const QString groupWarning
    = QStringLiteral("Warning: Error while applying Auto Start on Boot option: ");
// Mode 0644: the owner writes, the rest read. In Qt's bits this is 0x6044, which enable() expects
// after masking.
const QFileDevice::Permissions entryPermissions
    = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

using Report = QPair<QString, QString>;

// Turns the recorded signals into pairs of title and text, in the order of emission. Cases compare
// the whole list, so a surplus report fails them just as a missing one does.
QList<Report> reports(const QSignalSpy &spy)
{
    QList<Report> list;
    for (const QList<QVariant> &arguments : spy)
        list.append({ arguments.at(0).toString(), arguments.at(1).toString() });
    return list;
}

// The directory must exist, since open() makes none. The destructor of QFile closes the file on
// return, so a caller can change its mode or read it at once.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) >= 0;
}

// Points HOME at a place of the test user for as long as it lives.
class UserHome {
public:
    // The old HOME is read in the initializer list, before the body replaces it. QTemporaryDir
    // makes a directory for its owner alone, so it has to be given to the test user while the
    // process still has root's ids. HOME changes even if that fails; callers check isValid()
    // first.
    UserHome() : m_saved(qgetenv("HOME"))
    {
        m_valid = m_dir.isValid() && TestUser::own(m_dir.path());
        qputenv("HOME", QFile::encodeName(m_dir.path()));
    }
    // The body runs before m_dir is destroyed, so HOME no longer names the directory when it is
    // deleted.
    ~UserHome() { qputenv("HOME", m_saved); }
    bool isValid() const { return m_valid; }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }

private:
    QTemporaryDir m_dir;
    QByteArray m_saved;
    bool m_valid = false;
};

} // namespace

// The file operations run as the test user with the program's ids (saved id
// 0), so the directory permissions apply; usermod runs as root in the
// sandbox's private /etc.
class TestAutostart : public QObject {
    Q_OBJECT

private:
    // Options are handed over at construction, so a case sets them first and gets a layer of its
    // own.
    std::unique_ptr<LinuxAbstractionImpl> makeOs(const LinuxAbstractionOptions &options)
    {
        return std::make_unique<LinuxAbstractionImpl>(
            std::make_unique<NoProtectionFactory>(), options);
    }

    // Returns a fresh copy, in which a case can replace single fields to take the source or a tool
    // away.
    LinuxAbstractionOptions withSource() const
    {
        LinuxAbstractionOptions options;
        options.autostartSourceDirectory = m_source.path();
        return options;
    }

    // Shared by the cases for the whole run. No case creates its "none" subdirectory, so paths in
    // there serve as tools that cannot be found.
    QTemporaryDir m_source;

private slots:
    void initTestCase()
    {
        QVERIFY(m_source.isValid());
        QVERIFY(writeFile(m_source.filePath("kelvoran-startup.desktop"), "[Desktop Entry]\n"));
        // The source has mode 0664, one bit more than entryPermissions. A copy that merely kept
        // the mode would stay group-writable, and enable() would notice.
        QVERIFY(QFile::setPermissions(m_source.filePath("kelvoran-startup.desktop"),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup
                | QFile::ReadOther));
        // The user is needed by the sandboxed cases alone; builtEntry() and listsGroup() run
        // without it. The source directory must change hands, or the test user could not enter it.
        if (NamespaceSandbox::active()) {
            QVERIFY(TestUser::ensure());
            QVERIFY(TestUser::own(m_source.path()));
        }
    }

    void enable_data()
    {
        // An empty layout means an untouched home; the others name what exists before enabling.
        // The column installed is the expected state and also decides whether the entry or the
        // error is checked.
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("withSourceFile");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QByteArray>("content");

        QTest::newRow("fresh home") << "" << true << true << QByteArray("[Desktop Entry]\n");
        // An existing entry counts as enabled even without a source. Its content stays, but its
        // group-write bit must go.
        QTest::newRow("group-writable entry of an earlier run, no source")
            << "entry" << false << true << QByteArray("own entry\n");
        QTest::newRow("missing source") << "" << false << false << QByteArray();
        QTest::newRow("read-only config directory")
            << "read-only config" << true << false << QByteArray();
        QTest::newRow("read-only autostart directory")
            << "read-only autostart" << true << false << QByteArray();
    }

    void enable()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QFETCH(QString, layout);
        QFETCH(bool, withSourceFile);
        QFETCH(bool, installed);
        QFETCH(QByteArray, content);

        // Declared before the layer and outside the inner block, so HOME is set when the layer is
        // built, and the directory is deleted after the ids are back.
        UserHome home;
        QVERIFY(home.isValid());
        const QString directory = home.path(".config/autostart");
        const QString entry = directory + "/kelvoran-startup.desktop";
        LinuxAbstractionOptions options = withSource();
        if (!withSourceFile)
            options.autostartSourceDirectory = home.path("nowhere");
        const auto os = makeOs(options);
        QSignalSpy errors(os.get(), &OsAbstraction::errorMessage);
        {
            // As root the read-only rows would succeed, because root is not held back by directory
            // modes.
            ScopedUserIds ids;
            QVERIFY(ids.isDropped());
            // For "read-only config" just .config is made, so creating autostart inside it fails.
            // For "read-only autostart" both directories exist and writing the file fails. With an
            // empty layout enableAutostart() has to make both.
            if (layout == "read-only config")
                QVERIFY(QDir().mkpath(home.path(".config")));
            else if (!layout.isEmpty())
                QVERIFY(QDir().mkpath(directory));
            if (layout == "entry") {
                QVERIFY(writeFile(entry, "own entry\n"));
                QVERIFY(QFile::setPermissions(entry, entryPermissions | QFile::WriteGroup));
            }
            // Mode 0500 leaves a directory searchable, but nothing can be created in it. It comes
            // last because the steps above still write there.
            if (layout.startsWith("read-only"))
                QVERIFY(QFile::setPermissions(
                    home.path(layout.endsWith("config") ? ".config" : ".config/autostart"),
                    QFile::ReadOwner | QFile::ExeOwner));

            os->enableAutostart();
            QCOMPARE(os->isAutostartEnabled(), installed);
        }
        // A missing entry is the installation's fault, not the directory's.
        const QList<Report> expected { { enablingTitle,
            withSourceFile ? QStringLiteral("Error writing in %1 directory.").arg(directory)
                           : QStringLiteral("The start-up entry %1 is missing: the installation is "
                                            "incomplete.")
                                 .arg(home.path("nowhere/kelvoran-startup.desktop")) } };
        // Success must be silent, and a failure must give exactly one report.
        QCOMPARE(reports(errors), installed ? QList<Report>() : expected);
        // The mask 0x7077 keeps the owner, group and other digits and drops 0x0700, Qt's bits for
        // the user running the process. Those depend on the ids in force, not on the file's mode
        // alone.
        if (installed) {
            QCOMPARE(kelvoran::test::TemporaryHome::readFile(entry), content);
            // Nobody but the user may change what runs at login.
            QCOMPARE(
                QFile::permissions(entry) & QFileDevice::Permissions(0x7077), entryPermissions);
            QCOMPARE(QFileInfo(entry).ownerId(), TestUser::uid());
        }
    }

    void disable_data()
    {
        QTest::addColumn<bool>("withEntry");
        QTest::addColumn<bool>("readOnlyDirectory");
        QTest::addColumn<bool>("removed");
        // Disabling without an entry is a success: none is left afterwards, so removed is true and
        // no report is expected.
        QTest::newRow("no entry") << false << false << true;
        QTest::newRow("entry") << true << false << true;
        QTest::newRow("entry in read-only directory") << true << true << false;
    }

    void disable()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QFETCH(bool, withEntry);
        QFETCH(bool, readOnlyDirectory);
        QFETCH(bool, removed);

        UserHome home;
        QVERIFY(home.isValid());
        const QString directory = home.path(".config/autostart");
        const auto os = makeOs(withSource());
        QSignalSpy errors(os.get(), &OsAbstraction::errorMessage);
        {
            ScopedUserIds ids;
            QVERIFY(ids.isDropped());
            // The entry comes from enableAutostart() itself, so disabling is tried on what
            // enabling leaves behind.
            if (withEntry) {
                os->enableAutostart();
                QVERIFY(os->isAutostartEnabled());
            }
            // Deleting a file takes write permission on its directory, not on the file. The mode
            // must change after enabling, which has to write there.
            if (readOnlyDirectory)
                QVERIFY(QFile::setPermissions(directory, QFile::ReadOwner | QFile::ExeOwner));
            os->disableAutostart();
            QCOMPARE(os->isAutostartEnabled(), !removed);
        }
        const QList<Report> expected { { QStringLiteral("Error disabling Autostart option"),
            QStringLiteral("Error cleaning %1 directory.").arg(directory) } };
        QCOMPARE(reports(errors), removed ? QList<Report>() : expected);
    }

    // The entry the build puts beside the executable is one the desktop
    // accepts, and it starts this very program through pkexec.
    void builtEntry()
    {
        const QString path = QStringLiteral(KELVORAN_STARTUP_ENTRY);
        // execute() returns a negative value if the tool cannot be started, so a machine without
        // desktop-file-validate fails here too.
        QCOMPARE(QProcess::execute(QStringLiteral("desktop-file-validate"), { path }), 0);
        const QStringList lines
            = QString::fromUtf8(kelvoran::test::TemporaryHome::readFile(path)).split('\n');
        QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
        QVERIFY(lines.contains(QStringLiteral("Type=Application")));
        // The whole line must match, quotes included: they keep a program path with blanks a
        // single argument.
        QVERIFY(lines.contains(
            QStringLiteral("Exec=pkexec \"%1\"").arg(QStringLiteral(KELVORAN_EXECUTABLE))));
        QVERIFY(QFileInfo(QStringLiteral(KELVORAN_EXECUTABLE)).isExecutable());
    }

    void listsGroup_data()
    {
        QTest::addColumn<QByteArray>("idOutput");
        QTest::addColumn<bool>("member");
        // Names must match whole and in the same case, so a mere text search would wrongly accept
        // "kelvoranx". Only blanks separate: two in a row do no harm, while a tab stays part of
        // the name "users\tkelvoran".
        QTest::newRow("among others") << QByteArray("users kelvoran sudo") << true;
        QTest::newRow("alone") << QByteArray("kelvoran") << true;
        QTest::newRow("longer name") << QByteArray("users kelvoranx") << false;
        QTest::newRow("other case") << QByteArray("users Kelvoran") << false;
        QTest::newRow("double blank") << QByteArray("users  kelvoran") << true;
        QTest::newRow("tab is no separator") << QByteArray("users\tkelvoran") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void listsGroup()
    {
        QFETCH(QByteArray, idOutput);
        QFETCH(bool, member);
        QCOMPARE(GroupsManager::listsGroup(idOutput, QStringLiteral("kelvoran")), member);
    }

    // The user joins the group through usermod as root, in the sandbox's /etc.
    void groupMembership()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QCOMPARE(NamespaceSandbox::run("groupadd", { "kelvoran" }), 0);
        const auto os = makeOs(withSource());
        QSignalSpy errors(os.get(), &OsAbstraction::errorMessage);
        LogCapture log;
        {
            ScopedUserIds ids;
            QVERIFY(ids.isDropped());
            QVERIFY(os->autostartRequiresPreconditions());
            QCOMPARE(os->autostartPreconditionsQuestion(),
                QStringLiteral("In order to work correctly, the current user kelvoran-test should "
                               "be added to kelvoran group. Do you want to add the user to the "
                               "group now?"));
            os->executeAutostartPreconditions();
            // The same layer must now give the opposite answer. usermod changes the group
            // database, not the groups of a running process, so the answer has to be looked up
            // anew.
            QVERIFY(!os->autostartRequiresPreconditions());
            // Running usermod as root must not leave the process with root's effective id.
            QCOMPARE(geteuid(), TestUser::uid());
        }
        QCOMPARE(reports(errors), QList<Report>());
        QVERIFY(log.lines().contains("Add current user to group  \"kelvoran\""));
        QString group;
        QCOMPARE(NamespaceSandbox::run("getent", { "group", "kelvoran" }, &group), 0);
        // getent puts the members after the last colon, so this ending means that the test user is
        // the sole member.
        QVERIFY2(group.trimmed().endsWith(":kelvoran-test"), qPrintable(group));
        QCOMPARE(NamespaceSandbox::run("groupdel", { "kelvoran" }), 0);
    }

    // usermod cannot add the user to a group nobody made: the precondition
    // makes it, a system group, or says why it cannot.
    void missingGroup_data()
    {
        QTest::addColumn<bool>("withGroupadd");
        QTest::addColumn<QList<Report>>("expected");

        QTest::newRow("made by groupadd") << true << QList<Report>();
        QTest::newRow("no groupadd")
            << false
            << QList<Report>({ { enablingTitle,
                   groupWarning
                       + QStringLiteral("the group kelvoran does not exist and groupadd command "
                                        "not found") } });
    }

    void missingGroup()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QFETCH(bool, withGroupadd);
        QFETCH(QList<Report>, expected);
        // The result is ignored, because groupdel fails when the group is already gone. The call
        // covers an earlier case that stopped before its own groupdel.
        NamespaceSandbox::run("groupdel", { "kelvoran" });
        LinuxAbstractionOptions options = withSource();
        if (!withGroupadd)
            options.groupaddCandidates = QStringList { m_source.filePath("none/groupadd") };
        const auto os = makeOs(options);
        QSignalSpy errors(os.get(), &OsAbstraction::errorMessage);
        {
            ScopedUserIds ids;
            QVERIFY(ids.isDropped());
            // The precondition is executed without asking first, so it has to notice the missing
            // group by itself. Without groupadd the requirement stands, and the query after it
            // must add no second report.
            os->executeAutostartPreconditions();
            QCOMPARE(os->autostartRequiresPreconditions(), !withGroupadd);
        }
        QCOMPARE(reports(errors), expected);
        QString group;
        const int found = NamespaceSandbox::run("getent", { "group", "kelvoran" }, &group);
        QCOMPARE(found == 0, withGroupadd);
        // A line such as "kelvoran:x:998:kelvoran-test" passes both checks: section 2, counted
        // from zero, is 998.
        if (withGroupadd) {
            QVERIFY2(group.trimmed().endsWith(":kelvoran-test"), qPrintable(group));
            // A system group: below the first id of ordinary groups.
            QVERIFY2(group.section(':', 2, 2).toInt() < 1000, qPrintable(group));
            QCOMPARE(NamespaceSandbox::run("groupdel", { "kelvoran" }), 0);
        }
    }

    void missingTools_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QString>("failure");
        QTest::newRow("usermod") << "usermod"
                                 << "usermod command not found";
        QTest::newRow("id") << "id"
                            << "id command not found";
    }

    // No question is asked when the group cannot be joined.
    void missingTools()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QFETCH(QString, missing);
        QFETCH(QString, failure);
        LinuxAbstractionOptions options = withSource();
        // Replaces the usual candidates with a path that does not exist, so the tool is missing
        // whatever the machine has installed.
        const QStringList nowhere { m_source.filePath("none/" + missing) };
        (missing == "id" ? options.idCandidates : options.usermodCandidates) = nowhere;
        const auto os = makeOs(options);
        QSignalSpy errors(os.get(), &OsAbstraction::errorMessage);
        {
            ScopedUserIds ids;
            QVERIFY(ids.isDropped());
            QVERIFY(!os->autostartRequiresPreconditions());
            QCOMPARE(os->autostartPreconditionsQuestion(), QString());
            os->executeAutostartPreconditions();
        }
        // Each of the three calls above reports the failure anew, hence three equal reports.
        const Report report { enablingTitle, groupWarning + failure };
        QCOMPARE(reports(errors), QList<Report>({ report, report, report }));
    }
};

// A class with Q_OBJECT defined in a .cpp file needs its moc output included after the definition.
KELVORAN_ROOT_TEST_MAIN(TestAutostart)
#include "tst_autostart.moc"
