// The systemd-resolved manager against stand-ins for resolvectl and systemctl
// (the real service must never run on a test machine: it takes over its DNS)
// and a real /etc: the sandbox's private copy, with the program's ids.
#include "LogCapture.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "TestUser.h"

#include "protection/linux/SystemdResolve.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

using kelvoran::test::linkText;
using kelvoran::test::LogCapture;
using kelvoran::test::readFile;
using kelvoran::test::recordedCalls;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;
using kelvoran::test::writeFile;

namespace {

// The tests write, link and remove these at their real absolute paths, so they must run only where
// /etc is the sandbox's copy.
const QString resolvConfPath = QStringLiteral("/etc/resolv.conf");
const QString resolvedConfPath = QStringLiteral("/etc/systemd/resolved.conf");
// Compared only as the text of the link left at resolv.conf, so the tests do not need the file it
// names.
const QString stubPath = QStringLiteral("/run/systemd/resolve/stub-resolv.conf");

// Stand-ins for resolvectl (in <dir>/sbin) and systemctl (in <dir>/bin, the
// second of its places). Each records its calls, one line per call with the
// tool's name and arguments separated by 0x1F, and resolvectl prints the
// text of <dir>/output. Paths are written into the scripts because root
// children get a clean environment.
class FakeTools {
public:
    // Each test builds this object before it drops its ids, so the directory and scripts are made
    // as root. QTemporaryDir creates a directory only its owner can enter, hence the read and
    // execute bits for others.
    FakeTools()
    {
        // The program looks for the tools with the user's ids.
        QFile::setPermissions(m_dir.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                | QFile::ExeOther);
        QDir(m_dir.path()).mkpath("sbin");
        QDir(m_dir.path()).mkpath("bin");
        // Without setOutput the file is missing: the script prints nothing and, with cat as its
        // last command, exits with cat's failure status. The tests that set a link's servers run
        // in this state and still expect both calls and no warning.
        install("sbin/resolvectl",
            "cat '" + QFile::encodeName(m_dir.filePath("output")) + "' 2>/dev/null\n");
        // Recording is all this one does; with no body it exits with the status of its last
        // printf.
        install("bin/systemctl", QByteArray());
    }

    SystemdResolveTools tools() const
    {
        SystemdResolveTools tools;
        tools.resolveCtlCandidates
            = QStringList { m_dir.filePath("sbin/resolvectl"), m_dir.filePath("bin/resolvectl") };
        // usr/bin is not created here, so a restart is recorded only if the lookup goes on past a
        // missing first candidate.
        tools.systemCtlCandidates
            = QStringList { m_dir.filePath("usr/bin/systemctl"), m_dir.filePath("bin/systemctl") };
        return tools;
    }

    // The script reads the file when it runs, so the text can be set after the scripts are
    // installed but must be there before the manager asks.
    void setOutput(const QByteArray &output) { writeFile(m_dir.filePath("output"), output); }

    // The scripts append, so the list is in call order. The file does not exist until a tool runs,
    // and tests that expect no command compare with an empty list.
    QList<QStringList> calls() const { return recordedCalls(m_dir.filePath("calls")); }

private:
    // The shell's printf repeats its format for each argument: "resolvectl revert tun0" is stored
    // as those three words, each followed by 0x1F, then a line break. The braces send both printfs
    // through one append, and the body comes after them, so a call is recorded whatever the body
    // does. The paths stand in single quotes and so must not contain one.
    void install(const QString &where, const QByteArray &body)
    {
        // Only the file name is recorded, so expected calls do not show which candidate directory
        // the tool was found in.
        const QString name = QFileInfo(where).fileName();
        writeFile(m_dir.filePath(where),
            "#!/bin/sh\n{ printf '%s\\037' '" + name.toUtf8() + "' \"$@\"; printf '\\n'; } >> '"
                + QFile::encodeName(m_dir.filePath("calls")) + "'\n" + body);
        // Execute permission for others is what lets the lookup, made with the user's ids, accept
        // the script. A failing QVERIFY returns from install() only; the constructor goes on, but
        // the test is marked as failed.
        QVERIFY(QFile::setPermissions(m_dir.filePath(where),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                | QFile::ExeOther));
    }

    // Removes the scripts, the output and the record when the test ends, after the inner block
    // with the user's ids is over.
    QTemporaryDir m_dir;
};

// Keeps order and duplicates as they come, so a duplicate dropped in a result was dropped by the
// manager and not here.
QStringList texts(const QList<QHostAddress> &addresses)
{
    QStringList result;
    for (const QHostAddress &address : addresses)
        result.append(address.toString());
    return result;
}

} // namespace

class TestSystemdResolve : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        QVERIFY(QDir().mkpath(QStringLiteral("/etc/systemd")));
    }

    // QtTest runs this before each data row. A row of the permanent change leaves resolv.conf as a
    // link, on which QFile::link would fail in a later row, and the "no resolved.conf" row needs
    // that file gone. Removing a link leaves its target alone; a missing file is no error here.
    void init()
    {
        QFile::remove(resolvConfPath);
        QFile::remove(resolvedConfPath);
    }

    // The link is reverted first, so nothing of an earlier setting stays;
    // a list or link name that is not what it claims runs nothing.
    void setsTheServersOfALink_data()
    {
        QTest::addColumn<QString>("interfaceName");
        QTest::addColumn<QStringList>("servers");
        // The complete list in order; an empty one means that not even the revert ran.
        QTest::addColumn<QList<QStringList>>("calls");
        QTest::addColumn<QString>("warning");

        QTest::newRow("tunnel link")
            << "tun0" << QStringList { "198.51.100.1", "203.0.113.1" }
            << QList<QStringList> { { "resolvectl", "revert", "tun0" },
                   { "resolvectl", "dns", "tun0", "198.51.100.1", "203.0.113.1" } }
            << QString();
        QTest::newRow("IPv6 in canonical form")
            << "tun0" << QStringList { "2001:DB8::A", " 192.0.2.1 " }
            << QList<QStringList> { { "resolvectl", "revert", "tun0" },
                   { "resolvectl", "dns", "tun0", "2001:db8::a", "192.0.2.1" } }
            << QString();
        QTest::newRow("empty link name")
            << QString() << QStringList { "198.51.100.1" } << QList<QStringList> {}
            << "SystemdResolve error: not possible to set DNS because interfaceName is empty";
        QTest::newRow("link name read as an option")
            << "--interface" << QStringList { "198.51.100.1" } << QList<QStringList> {}
            << "SystemdResolve error: not possible to set DNS, not a link name: \"--interface\"";
        // The first address is good, yet no revert is expected either: the whole list has to be
        // checked before the first command.
        QTest::newRow("option riding on an address")
            << "tun0" << QStringList { "198.51.100.1", "--set-dns=192.0.2.66" }
            << QList<QStringList> {}
            << "SystemdResolve error: not possible to set DNS, not a name-server address: "
               "\"--set-dns=192.0.2.66\"";
        QTest::newRow("host name")
            << "tun0" << QStringList { "dns.example.com" } << QList<QStringList> {}
            << "SystemdResolve error: not possible to set DNS, not a "
               "name-server address: \"dns.example.com\"";
    }

    void setsTheServersOfALink()
    {
        QFETCH(QString, interfaceName);
        QFETCH(QStringList, servers);
        QFETCH(QList<QStringList>, calls);
        QFETCH(QString, warning);
        FakeTools fake;
        LogCapture log;
        {
            ScopedUserIds user;
            // With root's ids still in force the test could pass without showing that the manager
            // works from the user's.
            QVERIFY(user.isDropped());
            SystemdResolve(fake.tools()).setDnsOfInterface(servers, interfaceName);
        }
        QCOMPARE(fake.calls(), calls);
        // Compares all warnings, so an extra one fails the row just as a missing one does.
        QCOMPARE(
            log.lines(QtWarningMsg), warning.isEmpty() ? QStringList() : QStringList { warning });
    }

    // The servers in the order resolvectl lists them, each once; a line
    // belongs to a link when its label names it in parentheses.
    void readsTheServersResolvectlReports_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("interfaceName");
        QTest::addColumn<QStringList>("expected");
        // Whole lines of the output, as quoted in the manager's warning, even if only one entry in
        // the line was refused.
        QTest::addColumn<QStringList>("skippedLines");

        const QByteArray threeLinks("Global: 192.0.2.53\n"
                                    "Link 2 (eth0): 198.51.100.1\n"
                                    "Link 3 (tun0): 203.0.113.1 203.0.113.1\n");
        QTest::newRow("one link, duplicates dropped")
            << threeLinks << "tun0" << QStringList { "203.0.113.1" } << QStringList {};
        QTest::newRow("every line without a link name")
            << threeLinks << QString()
            << QStringList { "192.0.2.53", "198.51.100.1", "203.0.113.1" } << QStringList {};
        QTest::newRow("link name matched whole")
            << QByteArray("Link 3 (tun01): 203.0.113.1\nLink 4 (tun0): 203.0.113.2\n") << "tun0"
            << QStringList { "203.0.113.2" } << QStringList {};
        // The bare "Global:" line gives neither a server nor a warning, and the refused line does
        // not stop the reading of the next.
        QTest::newRow("unspecified address skipped with its line")
            << QByteArray("Global:\nLink 3 (tun0): 0.0.0.0\nLink 4 (eth0): 198.51.100.9\n")
            << QString() << QStringList { "198.51.100.9" }
            << QStringList { "Link 3 (tun0): 0.0.0.0" };
        // Colons also occur inside the addresses, so only the one after the label may end it; the
        // scope after "%" must survive.
        QTest::newRow("IPv6 addresses whole")
            << QByteArray("Link 3 (tun0): 2001:db8::53 fe80::1%tun0 198.51.100.4\n") << "tun0"
            << QStringList { "2001:db8::53", "fe80::1%tun0", "198.51.100.4" } << QStringList {};
        QTest::newRow("server name after the address not taken")
            << QByteArray("Link 3 (tun0): 192.0.2.8#dns.example  192.0.2.9\n") << "tun0"
            << QStringList { "192.0.2.9" }
            << QStringList { "Link 3 (tun0): 192.0.2.8#dns.example  192.0.2.9" };
        QTest::newRow("nothing printed")
            << QByteArray() << QString() << QStringList {} << QStringList {};
    }

    void readsTheServersResolvectlReports()
    {
        QFETCH(QByteArray, output);
        QFETCH(QString, interfaceName);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, skippedLines);
        FakeTools fake;
        fake.setOutput(output);
        LogCapture log;
        QStringList servers;
        {
            ScopedUserIds user;
            SystemdResolve manager(fake.tools());
            servers = texts(interfaceName.isEmpty() ? manager.getDns()
                                                    : manager.getDnsOfInterface(interfaceName));
        }
        QCOMPARE(servers, expected);
        // The command is the same with and without a link name, so picking out the link is the
        // manager's work on the output.
        QCOMPARE(fake.calls(), QList<QStringList>({ { "resolvectl", "dns" } }));
        QStringList skipped;
        // The logged line stands in quotes at the end of the message. Split at the quotes, field 0
        // is the message text and the last field is empty, so fields 1 to -2 give the line back,
        // even one with quotes of its own.
        for (const QString &line :
            log.lines().filter("Warning nameserver address could not be added. Line: "))
            skipped.append(line.section('"', 1, -2));
        QCOMPARE(skipped, skippedLines);
    }

    // The "DNS=" lines give way to one after "[Resolve]"; the stub resolver
    // takes over /etc/resolv.conf and the service restarts. Both files are
    // replaced by a rename: a link at resolv.conf is replaced, not followed.
    void setsTheServersForGood_data()
    {
        QTest::addColumn<QByteArray>("resolvedConf");
        QTest::addColumn<QByteArray>("rewritten");
        QTest::addColumn<bool>("resolvConfIsLink");

        QTest::newRow("servers after [Resolve], commented line kept")
            << QByteArray("# see resolved.conf(5)\n[Resolve]\n#DNS=\nDNS=192.0.2.99\n"
                          "#FallbackDNS=\nDomains=~.\n")
            << QByteArray("# see resolved.conf(5)\n[Resolve]\nDNS=192.0.2.1 2001:db8::1 \n#DNS=\n"
                          "#FallbackDNS=\nDomains=~.\n")
            << false;
        // Indentation does not save a DNS line, and the last line gains the line break it lacked.
        // The link and the restart are still expected, although no server was written.
        QTest::newRow("no [Resolve] line: DNS lines dropped, none added")
            << QByteArray("[Other]\n  DNS=192.0.2.99\nLLMNR=no")
            << QByteArray("[Other]\nLLMNR=no\n") << true;
        QTest::newRow("indented section, lower-case key kept")
            << QByteArray("  [Resolve]\ndns=192.0.2.98\n")
            << QByteArray("  [Resolve]\nDNS=192.0.2.1 2001:db8::1 \ndns=192.0.2.98\n") << false;
    }

    void setsTheServersForGood()
    {
        QFETCH(QByteArray, resolvedConf);
        QFETCH(QByteArray, rewritten);
        QFETCH(bool, resolvConfIsLink);
        writeFile(resolvedConfPath, resolvedConf);
        // Stands for a file of the user's that resolv.conf may point to. Its text must be the same
        // afterwards, which a write through the link would break.
        const QString userFile = QStringLiteral("/etc/kelvoran-resolv-target");
        writeFile(userFile, "nameserver 203.0.113.1\n");
        if (resolvConfIsLink)
            QVERIFY(QFile::link(userFile, resolvConfPath));
        else
            writeFile(resolvConfPath, "nameserver 203.0.113.1\n");
        FakeTools fake;
        {
            ScopedUserIds user;
            SystemdResolve(fake.tools()).setGlobalDns({ "192.0.2.1", "2001:DB8::1" });
        }
        QCOMPARE(readFile(resolvedConfPath), rewritten);
        struct stat status;
        // lstat does not follow links, so a link put in place of resolved.conf would fail the
        // check for a regular file.
        QCOMPARE(lstat(QFile::encodeName(resolvedConfPath).constData(), &status), 0);
        QVERIFY(S_ISREG(status.st_mode));
        // A file put in place by a rename brings its own mode and owner along, so both are
        // checked: readable by everyone, and root's although the caller had the user's ids. The
        // mask drops the file type bits and keeps the special ones.
        QCOMPARE(status.st_mode & 07777, mode_t(0644));
        QCOMPARE(status.st_uid, uid_t(0));
        QCOMPARE(linkText(resolvConfPath), stubPath);
        QCOMPARE(readFile(userFile), QByteArray("nameserver 203.0.113.1\n"));
        QCOMPARE(
            fake.calls(), QList<QStringList>({ { "systemctl", "restart", "systemd-resolved" } }));
        // Looks for temporary names left over from the renames. Hidden is needed for names with a
        // leading dot, System for links whose target does not exist.
        for (const char *directory : { "/etc", "/etc/systemd" })
            QCOMPARE(QDir(directory).entryList(
                         { ".resolv*" }, QDir::AllEntries | QDir::Hidden | QDir::System),
                QStringList());
        QFile::remove(userFile);
    }

    // Nothing is rewritten, linked or restarted when the list holds
    // anything but addresses or resolved.conf cannot be read.
    void permanentChangeStopsBeforeAnyWrite_data()
    {
        QTest::addColumn<QStringList>("servers");
        QTest::addColumn<bool>("resolvedConfExists");
        QTest::addColumn<QString>("warning");
        // Written out as it is, this entry would add a setting of its own to resolved.conf.
        QTest::newRow("line break in a server")
            << QStringList { "192.0.2.1\nDNSStubListener=no" } << true
            << "It was not possible to reset the DNS, not a name-server address: "
               "\"192.0.2.1\nDNSStubListener=no\". Bailing out";
        // The servers share one line separated by blanks, so this entry would pass for two; an
        // entry must be exactly one address.
        QTest::newRow("blank between two servers")
            << QStringList { "192.0.2.1 192.0.2.2" } << true
            << "It was not possible to reset the DNS, not a name-server address: "
               "\"192.0.2.1 192.0.2.2\". Bailing out";
        QTest::newRow("no resolved.conf")
            << QStringList { "192.0.2.1" } << false
            << "It was not possible to reset the DNS. /etc/systemd/resolved.conf was not "
               "readable. Bailing out";
    }

    void permanentChangeStopsBeforeAnyWrite()
    {
        QFETCH(QStringList, servers);
        QFETCH(bool, resolvedConfExists);
        QFETCH(QString, warning);
        const QByteArray resolvedConf("[Resolve]\nDNS=192.0.2.99\n");
        if (resolvedConfExists)
            writeFile(resolvedConfPath, resolvedConf);
        writeFile(resolvConfPath, "nameserver 203.0.113.1\n");
        FakeTools fake;
        LogCapture log;
        {
            ScopedUserIds user;
            SystemdResolve(fake.tools()).setGlobalDns(servers);
        }
        QCOMPARE(log.lines(QtWarningMsg), QStringList { warning });
        // For the row without the file, an empty result shows that no settings were written there.
        QCOMPARE(readFile(resolvedConfPath), resolvedConfExists ? resolvedConf : QByteArray());
        // An empty link text means that resolv.conf is still a plain file.
        QCOMPARE(linkText(resolvConfPath), QString());
        QCOMPARE(readFile(resolvConfPath), QByteArray("nameserver 203.0.113.1\n"));
        QCOMPARE(fake.calls(), QList<QStringList>());
    }

    // Saving and restoring keep nothing: no command runs, nothing changes,
    // and a save, with nothing to keep, never fails.
    void layersAreNotKept()
    {
        writeFile(resolvConfPath, "nameserver 203.0.113.1\n");
        FakeTools fake;
        {
            ScopedUserIds user;
            SystemdResolve manager(fake.tools());
            QString problem;
            // Both calls use the same layer name, so a restore that did bring something back would
            // have a matching save to take it from.
            QVERIFY(manager.save(QStringLiteral("afterConnect"), &problem));
            manager.restore(QStringLiteral("afterConnect"));
        }
        QCOMPARE(fake.calls(), QList<QStringList>());
        QCOMPARE(readFile(resolvConfPath), QByteArray("nameserver 203.0.113.1\n"));
    }
};

KELVORAN_ROOT_TEST_MAIN(TestSystemdResolve)
#include "tst_systemdresolve.moc"
