#include "TestMain.h"

#include "base/InstalledFiles.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

namespace {

const QString prefix = QStringLiteral(KELVORAN_INSTALL_PREFIX);
const QString executable = QStringLiteral(KELVORAN_INSTALLED_EXECUTABLE);

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString desktopEntryValue(const QString &path, const QString &key)
{
    QSettings entry(path, QSettings::IniFormat);
    return entry.value("Desktop Entry/" + key).toString();
}

struct Finished {
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

Finished runProgram(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    Finished finished;
    if (process.waitForFinished(kelvoran::test::scaled(300000))
        && process.exitStatus() == QProcess::NormalExit)
        finished.exitCode = process.exitCode();
    finished.standardOutput = process.readAllStandardOutput();
    finished.standardError = process.readAllStandardError();
    return finished;
}

// The first line of a compressed document.
QString firstLine(const QString &path)
{
    QProcess unpack;
    unpack.start("gzip", { "-dc", path });
    unpack.waitForFinished(kelvoran::test::scaled(30000));
    return QString::fromUtf8(unpack.readAllStandardOutput()).section('\n', 0, 0);
}

// The options of a list as "--name value" lines, sorted: from the help text,
// where each option line begins with two blanks ("  -h, --help  Displays
// ..."), or from the manual page as man shows it, whose option lines under
// OPTIONS begin with seven. Value names lose their angle brackets.
QStringList optionsOf(const QString &text, int indent)
{
    QStringList options;
    const QRegularExpression line("^ {" + QString::number(indent) + "}(-\\S.*?)(?: {2,}|$)");
    for (const QString &row : text.split('\n')) {
        const QRegularExpressionMatch match = line.match(row);
        if (!match.hasMatch())
            continue;
        for (QString option : match.captured(1).split(", "))
            options << option.remove('<').remove('>');
    }
    options.sort();
    return options;
}

// What man shows of one section of a manual page, without its heading.
QString manualSection(const QString &page, const QString &heading)
{
    const int start = page.indexOf(
        QRegularExpression("^" + heading + "$", QRegularExpression::MultilineOption));
    if (start < 0)
        return {};
    const int end = page.indexOf(QRegularExpression("^[A-Z]", QRegularExpression::MultilineOption),
        start + heading.size() + 1);
    return page.mid(start + heading.size() + 1, end < 0 ? -1 : end - start - heading.size() - 1);
}

} // namespace

// The build's install rules, run into a directory of the test's own as a
// package build runs them: every file the program looks up beside its
// executable is there, and the installed program starts.
class TestInstalledLayout : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QProcess install;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DESTDIR", m_root.path());
        install.setProcessEnvironment(environment);
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(KELVORAN_CMAKE, { "--install", KELVORAN_BUILD_DIRECTORY });
        QVERIFY(install.waitForFinished(kelvoran::test::scaled(300000)));
        QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
            install.readAll().right(4000).constData());
    }

    void besideTheExecutable_data()
    {
        QTest::addColumn<QString>("path");
        const QString directory = QFileInfo(installed(executable)).path();
        for (const char *name : InstalledFiles::required)
            QTest::newRow(name) << directory + '/' + name;
        for (const char *name : InstalledFiles::requiredDocuments)
            QTest::newRow(name) << directory + '/' + InstalledFiles::documentDirectory + '/' + name;
    }

    void besideTheExecutable()
    {
        QFETCH(QString, path);
        const QFileInfo file(path);
        // A link must lead to its program: the Debian package depends on it.
        QVERIFY2(file.exists(), qPrintable(path + " is missing or leads nowhere"));
        QVERIFY(file.isFile());
        const bool program = !path.endsWith(".desktop") && !path.endsWith(".html");
        QCOMPARE(file.isExecutable(), program);
    }

    // The entries start the installed program through pkexec, which the
    // polkit action lets keep the display: the login-time entry directly,
    // the menu entry through the command the package puts in the PATH.
    void desktopEntriesStartTheInstalledProgram()
    {
        const QString menuEntry = installed("/usr/share/applications/kelvoran.desktop");
        const QString startupEntry
            = QFileInfo(installed(executable)).path() + '/' + InstalledFiles::startupEntry;
        QCOMPARE(desktopEntryValue(menuEntry, "Exec"), "kelvoran");
        QCOMPARE(desktopEntryValue(startupEntry, "Exec"), "pkexec " + executable);
        // A login-time entry outlives the package's removal: it must not
        // start pkexec on a program that is gone.
        for (const QString &entry : { menuEntry, startupEntry })
            QCOMPARE(desktopEntryValue(entry, "TryExec"), executable);
        QVERIFY(QSettings(menuEntry, QSettings::IniFormat)
                    .value("Desktop Entry/Keywords")
                    .toStringList()
                    .contains("VPN"));
        for (const QString &entry : { menuEntry, startupEntry }) {
            QProcess validate;
            validate.setProcessChannelMode(QProcess::MergedChannels);
            validate.start("desktop-file-validate", { entry });
            QVERIFY(validate.waitForFinished(kelvoran::test::scaled(30000)));
            QVERIFY2(validate.exitCode() == 0 && validate.readAll().isEmpty(), qPrintable(entry));
        }
        const QFileInfo command(installed("/usr/bin/kelvoran"));
        QVERIFY(command.isFile() && command.isExecutable());
        QVERIFY(readAll(command.filePath()).contains("client='" + executable + "'\n"));
        for (const QString icon : { "/usr/share/icons/hicolor/128x128/apps/kelvoran.png",
                 "/usr/share/icons/hicolor/scalable/apps/kelvoran.svg" })
            QVERIFY2(QFileInfo(installed(icon)).isFile(), qPrintable(icon));

        const QString policy
            = readAll(installed("/usr/share/polkit-1/actions/com.dravimond.kelvoran.policy"));
        QVERIFY(policy.contains(
            "<annotate key=\"org.freedesktop.policykit.exec.path\">" + executable + "</annotate>"));
        QVERIFY(policy.contains(
            "<annotate key=\"org.freedesktop.policykit.exec.allow_gui\">true</annotate>"));
        // The rule tst_polkitrule puts before polkitd.
        QCOMPARE(readAll(installed("/usr/share/polkit-1/rules.d/com.dravimond.kelvoran.rules")),
            readAll(KELVORAN_POLKIT_RULES));
    }

    // What Debian expects of every package, compressed as its tools do.
    void debianDocuments_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("copyright") << "/usr/share/doc/kelvoran/copyright";
        QTest::newRow("changelog") << "/usr/share/doc/kelvoran/changelog.gz";
        QTest::newRow("manual page") << "/usr/share/man/man1/kelvoran.1.gz";
    }

    void debianDocuments()
    {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo(installed(path)).size() > 0, qPrintable(path));
        if (path.endsWith(".gz")) {
            QProcess test;
            test.start("gzip", { "--test", installed(path) });
            QVERIFY(test.waitForFinished(kelvoran::test::scaled(30000)));
            QCOMPARE(test.exitCode(), 0);
        }
    }

    // Outside the prefix only what a desktop and polkit read, the command
    // and Debian's documents: no unit, no file in /etc, nothing that starts
    // at boot.
    void nothingElseOutsideThePrefix()
    {
        QStringList outside;
        QDirIterator it(m_root.path(), QDir::Files | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next().mid(m_root.path().size());
            if (!path.startsWith(prefix + '/') && !path.startsWith("/usr/share/applications/")
                && !path.startsWith("/usr/share/icons/")
                && !path.startsWith("/usr/share/polkit-1/actions/")
                && !path.startsWith("/usr/share/polkit-1/rules.d/") && path != "/usr/bin/kelvoran"
                && !path.startsWith("/usr/share/man/man1/")
                && !path.startsWith("/usr/share/doc/kelvoran/"))
                outside << path;
        }
        QCOMPARE(outside, QStringList());
    }

    // The manual page documents the options the installed program lists.
    void manualListsEveryOption()
    {
        const Finished help = runProgram(installed(executable), { "--help" });
        QCOMPARE(help.exitCode, 0);
        const QStringList listed = optionsOf(QString::fromUtf8(help.standardOutput), 2);
        QVERIFY2(listed.contains("--ping host"), qPrintable(listed.join('|')));

        QProcess unpack;
        unpack.start("gzip", { "-dc", installed("/usr/share/man/man1/kelvoran.1.gz") });
        QVERIFY(unpack.waitForFinished(kelvoran::test::scaled(30000)));
        QProcess format;
        format.start("groff", { "-man", "-Tascii", "-P-c", "-P-b", "-P-o", "-P-u", "-rLL=200n" });
        QVERIFY(format.waitForStarted(kelvoran::test::scaled(30000)));
        format.write(unpack.readAllStandardOutput());
        format.closeWriteChannel();
        QVERIFY(format.waitForFinished(kelvoran::test::scaled(30000)));
        const QString page = QString::fromUtf8(format.readAllStandardOutput());
        QCOMPARE(optionsOf(manualSection(page, "OPTIONS"), 7), listed);
        const QString files = manualSection(page, "FILES");
        for (const QString path : { "~/.config/DravimondLLC/Kelvoran.conf",
                 "~/.local/share/DravimondLLC/Kelvoran/logs/", "/run/kelvoran", "/var/lib/kelvoran",
                 "logHandlerOption", "/usr/share/polkit-1/actions/com.dravimond.kelvoran.policy",
                 "/usr/share/polkit-1/rules.d/com.dravimond.kelvoran.rules" })
            QVERIFY2(files.contains(path), qPrintable(path));
    }

    // The installed program's version is the one its manual page and its
    // changelog give: each is written at the build from the same commit.
    void versionAgreesWithTheDocuments()
    {
        const Finished version = runProgram(installed(executable), { "--version" });
        QCOMPARE(version.exitCode, 0);
        const QRegularExpression form("^Kelvoran (\\S+)\n$");
        const QString printed = form.match(QString::fromUtf8(version.standardOutput)).captured(1);
        QVERIFY2(!printed.isEmpty(), version.standardOutput.constData());
        const QString title = firstLine(installed("/usr/share/man/man1/kelvoran.1.gz"));
        QVERIFY2(QRegularExpression("^\\.TH KELVORAN 1 [0-9]{4}-[0-9]{2}-[0-9]{2} \"Kelvoran "
                     + QRegularExpression::escape(printed) + "\" ")
                     .match(title)
                     .hasMatch(),
            qPrintable(title + " | " + printed));
        QCOMPARE(firstLine(installed("/usr/share/doc/kelvoran/changelog.gz")),
            "kelvoran (" + printed + ") bookworm; urgency=medium");
    }

    // ss-local goes out with its source: the files its directory holds and
    // the compile settings, byte for byte as the build used them; and the
    // copy builds on its own, needing nothing else of the tree, into an
    // ss-local that runs.
    void sslocalSourceIsShipped()
    {
        const QString copy = installed("/usr/share/doc/kelvoran/ss-local");
        const QString tree = QStringLiteral(KELVORAN_SOURCE_DIRECTORY);
        QMap<QString, QString> origins;
        for (const QString &name : QDir(tree + "/src/sslocal").entryList(QDir::Files))
            origins.insert(name, tree + "/src/sslocal/" + name);
        origins.insert("cmake/CompileSettings.cmake", tree + "/cmake/CompileSettings.cmake");
        QStringList shipped;
        QDirIterator it(copy, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            shipped << it.next().mid(copy.size() + 1);
        shipped.sort();
        QCOMPARE(shipped, origins.keys());
        for (auto origin = origins.cbegin(); origin != origins.cend(); ++origin)
            QVERIFY2(readAll(copy + '/' + origin.key()) == readAll(origin.value()),
                qPrintable(origin.key()));

        QTemporaryDir build;
        QVERIFY(build.isValid());
        const Finished configured = runProgram(KELVORAN_CMAKE,
            { "-S", copy, "-B", build.path(), "-G", KELVORAN_CMAKE_GENERATOR,
                "-DCMAKE_BUILD_TYPE=Release" });
        QVERIFY2(configured.exitCode == 0, configured.standardError.right(4000).constData());
        const Finished built = runProgram(KELVORAN_CMAKE, { "--build", build.path() });
        QVERIFY2(built.exitCode == 0,
            (built.standardOutput + built.standardError).right(4000).constData());
        const Finished usage = runProgram(build.filePath("ss-local"), QStringList());
        QCOMPARE(usage.exitCode, 64);
        QCOMPARE(
            usage.standardError, QByteArray("ss-local: usage: ss-local -c CONFIGURATION_FILE\n"));
    }

    void libraryTestRunsInstalled()
    {
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(installed(executable), { "--library-test" });
        QVERIFY(run.waitForFinished(kelvoran::test::scaled(120000)));
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0,
            run.readAll().right(4000).constData());
    }

private:
    QString installed(const QString &path) const { return m_root.path() + path; }

    QTemporaryDir m_root;
};

KELVORAN_TEST_MAIN(TestInstalledLayout)
#include "tst_installedlayout.moc"
