/*
 * Tests a configuration bundle on its way from the index text to the installed directory: parsing
 * the index, reading the archive within limits, installing it and removing it again. Most archives
 * come from the zip program, and the damaged ones are then patched at known header offsets, so
 * that each differs from a sound archive in one chosen place. The tests share the application's
 * data directory and the "config" group of the settings, which init() clears before every row.
 * Install tests check the files and the settings record together, since a failed install must
 * leave both as they were.
 */
#include "TestFiles.h"
#include "TestMain.h"
#include "lab/ProviderBundle.h"
#include "web/CanNotParseConfigTxtException.h"
#include "web/ConfigTxt.h"
#include "web/ConfigZip.h"
#include "web/ConfigZipWriteException.h"
#include "web/LocalConfigSource.h"
#include "web/ZipReader.h"
#include "web/removeInstalledConfig.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <functional>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>

namespace {

// init() deletes this directory with all it holds, so the tests need a home directory with nothing
// in it worth keeping.
QString dataLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString configs()
{
    return dataLocation() + "/configs";
}

QByteArray md5(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// Every file under a directory, with its bytes, as one digest.
QByteArray treeDigest(const QString &root)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QStringList paths;
    // Hidden and System bring in dot files and broken links, so leftovers of a failed install
    // change the digest too.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    // The iterator promises no order; without sorting, two digests of the same tree could differ.
    paths.sort();
    for (const QString &path : paths) {
        // The NUL cannot occur in a path, so it marks where the path ends and the file's bytes
        // begin.
        hash.addData(path.toUtf8() + '\0');
        QFile file(path);
        // A directory cannot be opened this way and adds only its path, which is enough for a
        // stray empty directory to be noticed.
        if (file.open(QIODevice::ReadOnly))
            hash.addData(file.readAll());
    }
    return hash.result().toHex();
}

// Returns a snapshot as a map, so that a test can compare the whole record before and after and
// also notice added or missing keys.
QMap<QString, QVariant> record()
{
    QSettings settings;
    settings.beginGroup("config");
    QMap<QString, QVariant> values;
    for (const QString &key : settings.childKeys())
        values.insert(key, settings.value(key));
    return values;
}

void setRecord(const QString &key, const QVariant &value)
{
    QSettings settings;
    settings.setValue("config/" + key, value);
}

// An archive made by `zip` of the given files (names may hold "/": then the
// directories are made and, unless -D, stored as entries too).
QByteArray zipOf(const QMap<QString, QByteArray> &files, const QStringList &options = {},
    const QByteArray &comment = QByteArray())
{
    QTemporaryDir directory;
    QStringList names;
    // QMap yields its keys in sorted order, so zip is given "a.csv" before "zz". Each file is
    // closed at the end of its pass and is complete on disk before zip starts.
    for (auto file = files.begin(); file != files.end(); ++file) {
        const QString path = directory.filePath(file.key());
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        // The QVERIFY macros return without a value and cannot be used in a function that returns
        // one, so a failure here ends the program.
        if (!out.open(QIODevice::WriteOnly) || out.write(file.value()) != file.value().size())
            qFatal("cannot write %s", qPrintable(path));
        names << file.key();
    }
    QProcess zip;
    zip.setWorkingDirectory(directory.path());
    // -X leaves out extra fields. Tests that patch file data rely on this, as they expect the data
    // right after the 30-byte local header and the name. -@ reads the names from standard input.
    zip.start("zip", QStringList { "-q", "-X" } + options + QStringList { "out.zip", "-@" });
    // One name per line, so a name must not contain a line break. Closing the channel afterwards
    // tells zip that the list is complete.
    zip.write(names.join('\n').toUtf8() + "\n");
    zip.closeWriteChannel();
    zip.waitForFinished(kelvoran::test::scaled(60000));
    // The archive comment goes into the end record by hand: zip asks for it
    // on standard input, where the names already are.
    QFile archive(directory.filePath("out.zip"));
    if (zip.exitCode() != 0 || !archive.open(QIODevice::ReadOnly))
        qFatal("zip failed: %s", zip.readAllStandardError().constData());
    QByteArray bytes = archive.readAll();
    // A null comment leaves the archive as zip wrote it; an empty but non-null one would write a
    // length of 0.
    if (!comment.isNull()) {
        // The end record is 22 bytes long without a comment, and its last two bytes, at offset 20,
        // hold the comment's length. They are cut off and written anew, low byte first: 106
        // becomes 6a 00, followed by the comment.
        const int end = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
        bytes.truncate(end + 20);
        bytes.append(char(comment.size() & 0xff)).append(char(comment.size() >> 8));
        bytes.append(comment);
    }
    return bytes;
}

// Padding to four digits keeps the names equally long: a count of 1025 gives f0000 to f1024.
QMap<QString, QByteArray> numberedFiles(int count)
{
    QMap<QString, QByteArray> files;
    for (int i = 0; i < count; ++i)
        files.insert(QString("f%1").arg(i, 4, 10, QChar('0')), QByteArray::number(i));
    return files;
}

// Finds an entry's header in the central directory by its signature, with the name 46 bytes after
// it. Only as many bytes as the given name has are compared, so the first entry that begins with
// it is returned. Callers must pass a name that no earlier entry starts with.
int centralHeader(const QByteArray &archive, const QByteArray &name)
{
    for (int at = archive.indexOf(QByteArray("PK\x01\x02", 4)); at >= 0;
         at = archive.indexOf(QByteArray("PK\x01\x02", 4), at + 4)) {
        if (archive.mid(at + 46, name.size()) == name)
            return at;
    }
    qFatal("no central header for %s", name.constData());
}

// Reads the four bytes at offset 42 of the central header, low byte first, which give the position
// of the entry's local header in the archive.
int localHeader(const QByteArray &archive, const QByteArray &name)
{
    const int central = centralHeader(archive, name);
    const auto *p = reinterpret_cast<const uchar *>(archive.constData() + central + 42);
    return int(p[0] | p[1] << 8 | p[2] << 16 | uint(p[3]) << 24);
}

// Overwrites two bytes in place, low byte first, as zip headers store numbers. The archive keeps
// its length, so other offsets stay valid.
void put16(QByteArray &bytes, int at, quint32 value)
{
    bytes[at] = char(value & 0xff);
    bytes[at + 1] = char(value >> 8 & 0xff);
}

// Writes the low half first: 4001 is 0xfa1 and becomes a1 0f 00 00.
void put32(QByteArray &bytes, int at, quint32 value)
{
    put16(bytes, at, value & 0xffff);
    put16(bytes, at + 2, value >> 16);
}

quint32 get32(const QByteArray &bytes, int at)
{
    // Read as unsigned bytes, since a plain char of 0x80 or more could turn negative and spoil the
    // upper bits.
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// Renames an entry in the central directory, keeping the name's length.
QByteArray renamed(QByteArray archive, const QByteArray &from, const QByteArray &to)
{
    // A name of another length would shift the rest of the directory and contradict the stored
    // name length. The local header keeps the old name.
    archive.replace(centralHeader(archive, from) + 46, from.size(), to);
    return archive;
}

// From here on renameat2 with any flag fails with EINVAL, as on NFS or
// eCryptfs; the plain renames stay.
bool refuseRenameFlags()
{
    // The filter loads the system call number and, unless it is renameat2, jumps three
    // instructions ahead to the final ALLOW. Otherwise it loads the fifth argument, the flags:
    // zero skips one instruction to ALLOW, anything else falls through to EINVAL. Adding or
    // removing an instruction means counting these jumps again.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program { sizeof filter / sizeof filter[0], filter };
    // An unprivileged process may install a filter only after giving up new privileges. The filter
    // cannot be taken off again and passes on to child processes, so this must not be called in
    // the main test process.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Set in the environment of the child that installWhereRenameFlagsAreRefused() starts, to tell it
// from its parent.
const char refusedRenameFlags[] = "KELVORAN_TEST_RENAME_FLAGS_REFUSED";

using Edit = std::function<QByteArray()>;

} // namespace

// Lets a table column hold a function, so that an archive is built when its row runs and not while
// the table is filled.
Q_DECLARE_METATYPE(Edit)

class TestConfigBundle : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so every row
    // starts with nothing installed or recorded.
    void init()
    {
        QDir(dataLocation()).removeRecursively();
        QSettings().remove("config");
    }

    void configTxtParses_data()
    {
        QTest::addColumn<QByteArray>("text");
        // An empty error means that the text must parse; the remaining columns are compared only
        // then.
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("md5");
        QTest::addColumn<QString>("url");
        const QString hash = "0123456789abcdef0123456789abcdef";
        QTest::newRow("three fields")
            << ("378*" + hash + "*https://update.example/config.zip").toLatin1() << QString() << 378
            << hash << "https://update.example/config.zip";
        QTest::newRow("http becomes https")
            << ("5*" + hash + "*http://update.example/c.zip").toLatin1() << QString() << 5 << hash
            << "https://update.example/c.zip";
        // As the built-in index ends: the line break stays in the URL's text.
        QTest::newRow("line break at the end, untrimmed")
            << ("7*" + hash + "*https://update.example/config.zip\n").toLatin1() << QString() << 7
            << hash << "https://update.example/config.zip%0A";
        // The empty middle field still counts, so the text has three fields and the MD5 comes back
        // empty.
        QTest::newRow("empty MD5")
            << QByteArray("9**https://update.example/config.zip") << QString() << 9 << QString("")
            << "https://update.example/config.zip";
        const QString fields = "config.txt must have exactly 3 fields";
        QTest::newRow("four fields") << QByteArray("1*ab*cd*https://update.example/x") << fields
                                     << 0 << QString() << QString();
        QTest::newRow("two fields")
            << QByteArray("1*https://update.example/x") << fields << 0 << QString() << QString();
        // A lenient conversion would stop at the letter and take this for version 12.
        QTest::newRow("version 12a") << QByteArray("12a*ab*https://update.example/x")
                                     << "Invalid version: 12a" << 0 << QString() << QString();
        // The bracket opens an IPv6 address and is never closed, which makes the URL invalid.
        QTest::newRow("invalid URL") << QByteArray("3*ab*https://[203.0.113.1/config.zip")
                                     << "Invalid URL to config.zip: https://[203.0.113.1/config.zip"
                                     << 0 << QString() << QString();
    }

    void configTxtParses()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        ConfigTxt configTxt(text);
        try {
            configTxt.parse();
            // A row that expects an error fails here if parse() returns normally.
            QVERIFY2(error.isEmpty(), "parsed");
        } catch (const CanNotParseConfigTxtException &exception) {
            QCOMPARE(exception.message(), error);
            return;
        }
        QTEST(configTxt.version(), "version");
        QTEST(configTxt.md5(), "md5");
        QFETCH(QString, url);
        QCOMPARE(configTxt.zipUrl().toString(), url);
    }

    void newerThanInstalled_data()
    {
        QTest::addColumn<QVariant>("recorded");
        QTest::addColumn<bool>("newer");
        // The index under test offers version 378, so these three rows surround it; an equal
        // version does not count as newer.
        QTest::newRow("below") << QVariant(377) << true;
        QTest::newRow("equal") << QVariant(378) << false;
        QTest::newRow("above") << QVariant(379) << false;
        QTest::newRow("none recorded") << QVariant() << true;
        // Text that is no number counts as nothing installed, so a spoiled record cannot block
        // updates.
        QTest::newRow("unreadable") << QVariant("3x7") << true;
    }

    void newerThanInstalled()
    {
        QFETCH(QVariant, recorded);
        // An invalid QVariant writes nothing, and init() has already emptied the record.
        if (recorded.isValid())
            setRecord("version", recorded);
        ConfigTxt configTxt("378*ab*https://update.example/config.zip");
        configTxt.parse();
        QTEST(configTxt.isNewerThanInstalled(), "newer");
    }

    void zipReaderLimits_data()
    {
        QTest::addColumn<Edit>("archive");
        // With "open" the constructor must throw; with "extract" the archive opens, but an entry
        // fails when unpacked; with "" all of it succeeds.
        QTest::addColumn<QString>("refused"); // "", "open" or "extract"
        QTest::addColumn<int>("entries");
        const QByteArray big(1048576, 'k');
        QTest::newRow("1024 entries")
            << Edit([] { return zipOf(numberedFiles(1024)); }) << "" << 1024;
        QTest::newRow("1025 entries")
            << Edit([] { return zipOf(numberedFiles(1025)); }) << "open" << 0;
        QTest::newRow("name of 64 bytes") << Edit([] {
            return zipOf({ { QString(64, 'n'), "x" } });
        }) << "" << 1;
        QTest::newRow("name of 65 bytes") << Edit([] {
            return zipOf({ { QString(65, 'n'), "x" } });
        }) << "open" << 0;
        // A million equal bytes deflate to very little, so this row and the stored one show that
        // the limit holds for the unpacked size whatever the method.
        QTest::newRow("1048576 bytes, deflated") << Edit([big] {
            return zipOf({ { "big", big } });
        }) << "" << 1;
        QTest::newRow("1048576 bytes, stored") << Edit([big] {
            return zipOf({ { "big", big } }, { "-0" });
        }) << "" << 1;
        // Refused on opening, before any entry is unpacked.
        QTest::newRow("1048577 bytes") << Edit([big] {
            return zipOf({ { "big", big + "k" } });
        }) << "open" << 0;
        // 32 entries of 1048576 bytes make 33554432 in all. The next row adds one byte in an entry
        // of its own, so no single entry is too large and only the total can refuse it.
        QTest::newRow("32 MiB in all") << Edit([big] {
            QMap<QString, QByteArray> files;
            for (int i = 0; i < 32; ++i)
                files.insert(QString("big%1").arg(i), big);
            return zipOf(files);
        }) << "" << 32;
        QTest::newRow("a byte more in all") << Edit([big] {
            QMap<QString, QByteArray> files;
            for (int i = 0; i < 32; ++i)
                files.insert(QString("big%1").arg(i), big);
            files.insert("small", "k");
            return zipOf(files);
        }) << "open" << 0;
        // The later entry would silently replace the earlier one.
        QTest::newRow("a name twice") << Edit([] {
            // The map passed to zipOf() cannot hold a name twice, so the second name is patched in
            // afterwards.
            return renamed(zipOf({ { "aa", "first" }, { "bb", "second" } }), "bb", "aa");
        }) << "open" << 0;
        QTest::newRow("a name twice up to a NUL") << Edit([] {
            // The new name is the three bytes "a", "a" and NUL, as long as "aab". Compared as C
            // strings, both names would be "aa".
            return renamed(
                zipOf({ { "aa", "first" }, { "aab", "second" } }), "aab", QByteArray("aa\0x", 3));
        }) << "open" << 0;
        // With 106 bytes of comment the end record takes 22 + 106 = 128 bytes, the most that is
        // accepted here.
        QTest::newRow("comment of 106 bytes") << Edit([] {
            return zipOf({ { "a", "x" } }, {}, QByteArray(106, 'c'));
        }) << "" << 1;
        QTest::newRow("comment of 107 bytes") << Edit([] {
            return zipOf({ { "a", "x" } }, {}, QByteArray(107, 'c'));
        }) << "open" << 0;
        QTest::newRow("stored entry whose sizes differ") << Edit([] {
            QByteArray archive = zipOf({ { "a", "stored bytes" } }, { "-0" });
            // Offset 24 holds the unpacked size. The data has 12 bytes and 11 are stated, which
            // cannot be right for an entry stored without compression.
            put32(archive, centralHeader(archive, "a") + 24, 11);
            return archive;
        }) << "extract" << 1;
        QTest::newRow("method 12") << Edit([] {
            QByteArray archive = zipOf({ { "a", "x" } });
            // Offset 10 holds the compression method; an unsupported one is refused before
            // extraction is tried.
            put16(archive, centralHeader(archive, "a") + 10, 12);
            return archive;
        }) << "open" << 0;
        QTest::newRow("central directory past the end") << Edit([] {
            QByteArray archive = zipOf({ { "a", "x" } });
            // Offset 16 of the end record says where the central directory starts.
            put32(archive, archive.lastIndexOf(QByteArray("PK\x05\x06", 4)) + 16,
                quint32(archive.size() + 1));
            return archive;
        }) << "open" << 0;
        QTest::newRow("local header past the end") << Edit([] {
            QByteArray archive = zipOf({ { "a", "x" } });
            put32(archive, centralHeader(archive, "a") + 42, quint32(archive.size() + 1));
            return archive;
        }) << "open" << 0;
        QTest::newRow("local header not where the directory says") << Edit([] {
            QByteArray archive = zipOf({ { "a", "x" } });
            // Offset 1 lies inside the archive and passes the range check on opening, but no local
            // header begins there, so extraction must notice it.
            put32(archive, centralHeader(archive, "a") + 42, 1);
            return archive;
        }) << "extract" << 1;
        // Damaged entries are refused, never padded with zeros.
        QTest::newRow("deflated entry shorter than stated") << Edit([] {
            QByteArray archive = zipOf({ { "a", QByteArray(4000, 'd') } });
            put32(archive, centralHeader(archive, "a") + 24, 4001);
            return archive;
        }) << "extract" << 1;
        QTest::newRow("checksum differs from the bytes") << Edit([] {
            QByteArray archive = zipOf({ { "a", "stored bytes" } }, { "-0" });
            // The data starts after the 30-byte header and the one-byte name. Changing its first
            // letter keeps the size, so only the checksum can show the damage.
            const int data = localHeader(archive, "a") + 30 + 1;
            archive[data] = 'S';
            return archive;
        }) << "extract" << 1;
        QTest::newRow("deflated entry cut short") << Edit([] {
            QByteArray archive = zipOf({ { "a", QByteArray(4000, 'd') + "tail" } });
            const int central = centralHeader(archive, "a");
            // Offset 20 holds the compressed size. Half of it ends the deflate stream early, while
            // the stated unpacked size stays 4004.
            put32(archive, central + 20, get32(archive, central + 20) / 2);
            return archive;
        }) << "extract" << 1;
    }

    void zipReaderLimits()
    {
        QFETCH(Edit, archive);
        QFETCH(QString, refused);
        const QByteArray bytes = archive();
        std::unique_ptr<ZipReader> reader;
        try {
            reader = std::make_unique<ZipReader>(bytes);
        } catch (const zip_exception &) {
            QCOMPARE(refused, QString("open"));
            return;
        }
        // A row that should have been refused on opening fails here if the constructor did not
        // throw.
        QVERIFY2(refused != "open", "read");
        QTEST(int(reader->entries().size()), "entries");
        bool extracted = true;
        for (const ZipEntry &entry : reader->entries()) {
            try {
                const QByteArray data = reader->extract(entry);
                QCOMPARE(quint32(data.size()), entry.uncompressedSize);
            } catch (const zip_exception &) {
                extracted = false;
            }
        }
        // Here refused is either empty or "extract", and one failing entry is enough to clear
        // extracted.
        QCOMPARE(extracted, refused.isEmpty());
    }

    // What zip packed comes back byte for byte.
    void zipReaderReturnsTheFiles()
    {
        QByteArray binary;
        // 70000 bytes are more than 64 KiB, and the pattern soon has both NUL and high bytes: i =
        // 0 gives 00 and i = 1 gives 7919 >> 3 = 989, or dd. The largest product stays within int.
        for (int i = 0; i < 70000; ++i)
            binary.append(char((i * 7919) >> 3));
        const QMap<QString, QByteArray> files { { "binary", binary }, { "empty", "" },
            { "text.csv", "a;b\nc;d\n" } };
        // The default run lets zip compress, and -0 makes it store the files, so both ways of
        // extraction are covered.
        for (const QStringList &options : { QStringList(), QStringList { "-0" } }) {
            const ZipReader reader(zipOf(files, options));
            QMap<QString, QByteArray> read;
            for (const ZipEntry &entry : reader.entries())
                read.insert(entry.name, reader.extract(entry));
            QCOMPARE(read, files);
        }
    }

    void installReplacesTheBundle()
    {
        const QByteArray first = zipOf({ { "a.csv", "one" }, { "b.ovpn", "two" } });
        QVERIFY(ConfigZip(first, md5(first), 5).execute());
        // The second bundle lacks a.csv, so merely writing over the old files would leave that one
        // behind.
        const QByteArray second = zipOf({ { "b.ovpn", "two, new" }, { "c.json", "{}" } });
        QVERIFY(ConfigZip(second, md5(second), 6).execute());
        QCOMPARE(QDir(configs()).entryList(QDir::Files | QDir::Hidden),
            (QStringList { "b.ovpn", "c.json" }));
        QCOMPARE(kelvoran::test::readFile(configs() + "/b.ovpn"), QByteArray("two, new"));
        const auto values = record();
        QCOMPARE(values.value("configDir").toString(), QDir(configs()).absolutePath());
        QCOMPARE(values.value("version").toInt(), 6);
        QCOMPARE(values.value("md5sum").toString(), QString(md5(second)));
        QCOMPARE(values.value("highestVersion").toInt(), 6);
        // Nothing of the installation stays beside it.
        QCOMPARE(
            QDir(dataLocation()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList { "configs" });

        // The signature and 18 zero bytes form a complete end record that states no entries, the
        // smallest valid archive.
        const QByteArray empty = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
        QVERIFY(ConfigZip(empty, md5(empty), 0).execute());
        QVERIFY(QDir(configs()).isEmpty());
        QCOMPARE(record().value("version").toInt(), 0);
        // Installing version 0 lowers "version", but highestVersion stays at the largest one
        // installed.
        QCOMPARE(record().value("highestVersion").toInt(), 6);
    }

    // Where the file system refuses renameat2's flags, the first bundle and
    // an update still install. Runs again in a child process that refuses them.
    void installWhereRenameFlagsAreRefused()
    {
        // The filter lasts as long as the process, so the parent only starts itself again with the
        // variable set, running this one function, and judges the exit code.
        if (!qEnvironmentVariableIsSet(refusedRenameFlags)) {
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(refusedRenameFlags, "1");
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(), { QTest::currentTestFunction() });
            QVERIFY(child.waitForFinished(kelvoran::test::scaled(120000)));
            // Checked first, because the exit code means nothing after a crash.
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QCOMPARE(child.exitCode(), 0);
            return;
        }
        QVERIFY(refuseRenameFlags());
        QVERIFY(QDir().mkpath(dataLocation()));
        // Proves that the filter works before relying on it. The directory exists, so EINVAL can
        // only come from the flag. Without this the installs below could pass without meeting a
        // refusal.
        const QByteArray probe = QFile::encodeName(dataLocation() + "/probe");
        QVERIFY(QDir().mkpath(QFile::decodeName(probe)));
        errno = 0;
        QCOMPARE(renameat2(AT_FDCWD, probe.constData(), AT_FDCWD, (probe + "2").constData(),
                     RENAME_NOREPLACE),
            -1);
        QCOMPARE(errno, EINVAL);
        // Removed so that the last listing finds nothing but "configs".
        QVERIFY(QDir().rmdir(QFile::decodeName(probe)));

        // The first install finds no "configs" to replace and the second one does, so both kinds
        // of rename are tried.
        const QByteArray first = zipOf({ { "a.csv", "one" }, { "b.ovpn", "two" } });
        QVERIFY(ConfigZip(first, md5(first), 5).execute());
        QCOMPARE(kelvoran::test::readFile(configs() + "/a.csv"), QByteArray("one"));
        const QByteArray second = zipOf({ { "b.ovpn", "two, new" } });
        QVERIFY(ConfigZip(second, md5(second), 6).execute());
        QCOMPARE(QDir(configs()).entryList(QDir::Files | QDir::Hidden), QStringList { "b.ovpn" });
        QCOMPARE(kelvoran::test::readFile(configs() + "/b.ovpn"), QByteArray("two, new"));
        QCOMPARE(record().value("version").toInt(), 6);
        QCOMPARE(
            QDir(dataLocation()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList { "configs" });
    }

    // A link planted as "configs" is replaced, and what it points at stays.
    void installOverAPlantedLink()
    {
        // Lies outside the data directory, so init() does not clear it and the test removes it at
        // the end.
        const QString other = QDir::homePath() + "/elsewhere";
        QVERIFY(QDir().mkpath(other));
        kelvoran::test::writeFile(other + "/file", "keep me");
        QVERIFY(QDir().mkpath(dataLocation()));
        QVERIFY(QFile::link(other, configs()));
        const QByteArray archive = zipOf({ { "a.csv", "a" } });
        QVERIFY(ConfigZip(archive, md5(archive), 3).execute());
        QVERIFY(!QFileInfo(configs()).isSymLink());
        QCOMPARE(QDir(configs()).entryList(QDir::Files), QStringList { "a.csv" });
        QCOMPARE(kelvoran::test::readFile(other + "/file"), QByteArray("keep me"));
        QDir(other).removeRecursively();
    }

    void failedInstallChangesNothing_data()
    {
        QTest::addColumn<Edit>("archive");
        QTest::addColumn<QString>("error"); // empty: an MD5 mismatch, not an error
        // Compared as the start of the message, so further detail may follow it.
        const QString unzip = "FATAL: Can not unzip the data";
        const QMap<QString, QByteArray> files { { "a.csv", "new a" }, { "zz", "late entry" } };
        QTest::newRow("bad late entry") << Edit([files] {
            QByteArray archive = zipOf(files, { "-0" });
            // 30 bytes of header and two of name lead to the data, and one byte further the "a" of
            // "late entry" becomes "!". The entry before it is sound, so an install that replaced
            // files as it read them would already have changed a.csv.
            archive[localHeader(archive, "zz") + 30 + 3] = '!';
            return archive;
        }) << unzip;
        QTest::newRow("damaged directory") << Edit([files] {
            QByteArray archive = zipOf(files);
            put16(archive, centralHeader(archive, "zz") + 10, 12);
            return archive;
        }) << unzip;
        for (const QByteArray &name : { QByteArray("..zz"), QByteArray("/etc"), QByteArray("a/zz"),
                 QByteArray("a\\zz"), QByteArray("."), QByteArray(".."), QByteArray("\0zz", 3) }) {
            // The names are percent-encoded in the row titles because some hold a slash or a NUL.
            QTest::newRow(("entry named " + name.toPercentEncoding()).constData()) << Edit([name] {
                // zip packs a harmless file whose name has the same length, and the unwanted name
                // is then patched in.
                const QByteArray from = QByteArray(name.size(), 'q');
                QByteArray archive = zipOf({ { "a.csv", "new a" }, { from, "escape" } });
                // "..zz" only stands for "../z", which has the same four bytes.
                return renamed(archive, from, name == "..zz" ? QByteArray("../z") : name);
            }) << unzip;
        }
        QTest::newRow("directory entry") << Edit([] {
            // Nothing is patched here: an ordinary archive with a subdirectory is refused as well.
            return zipOf({ { "a.csv", "new a" }, { "sub/file", "x" } });
        }) << unzip;
        // The archive is sound, but execute() is given the MD5 of other bytes and must return
        // false without throwing.
        QTest::newRow("MD5 differs") << Edit([files] { return zipOf(files); }) << QString();
        QTest::newRow("unwritable staging file") << Edit([] {
            return zipOf({ { "a.csv", "new a" }, { "zz", QByteArray(65536, 'w') } });
        }) << "FATAL: Can not write to file";
        // Small enough to wait in a write buffer until the file is closed.
        QTest::newRow("short staging file") << Edit([] {
            return zipOf({ { "a.csv", "new a" }, { "zz", QByteArray(8000, 'w') } });
        }) << "FATAL: Can not write to file";
    }

    void failedInstallChangesNothing()
    {
        QFETCH(Edit, archive);
        QFETCH(QString, error);
        // A working bundle is installed first, so that there is something a failed install could
        // damage.
        const QByteArray installed = zipOf({ { "a.csv", "old a" }, { "b.ovpn", "old b" } });
        QVERIFY(ConfigZip(installed, md5(installed), 4).execute());
        const QByteArray before = treeDigest(dataLocation());
        const auto recorded = record();

        const QByteArray bytes = archive();
        // The write limit is chosen by the row's title, so renaming such a row would switch it
        // off.
        const bool writeFails = QByteArray(QTest::currentDataTag()).endsWith("staging file");
        rlimit saved {};
        // By default SIGXFSZ ends the process when a file outgrows the limit; ignored, it lets the
        // write fail with an error. The five bytes of a.csv still fit, while the 65536 or 8000
        // bytes of "zz" do not.
        if (writeFails) {
            // A file system that is full: every file may hold 4 KiB at most.
            std::signal(SIGXFSZ, SIG_IGN);
            getrlimit(RLIMIT_FSIZE, &saved);
            rlimit small = saved;
            // Only the soft limit is lowered, so the saved value can be put back without
            // privileges.
            small.rlim_cur = 4096;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        QString thrown;
        bool installedNew = false;
        try {
            installedNew
                = ConfigZip(bytes, error.isEmpty() ? QString(md5("other")) : QString(md5(bytes)), 9)
                      .execute();
        } catch (const ConfigZipWriteException &exception) {
            thrown = exception.message();
        }
        // Restored before the checks, which may themselves write output.
        if (writeFails)
            setrlimit(RLIMIT_FSIZE, &saved);
        QVERIFY(!installedNew);
        // Every string starts with an empty one, so the second condition is what makes an MD5 row
        // fail if anything was thrown.
        QVERIFY2(
            thrown.startsWith(error) && thrown.isEmpty() == error.isEmpty(), qPrintable(thrown));
        QCOMPARE(treeDigest(dataLocation()), before);
        QCOMPARE(record(), recorded);
        QVERIFY(!QFileInfo::exists(dataLocation() + "/etc"));
        // "../z", followed from a directory inside the data directory, would end up here.
        QVERIFY(!QFileInfo::exists(dataLocation() + "/z"));
    }

    void builtInBundleIsInstalled()
    {
        LocalConfigSource().execute();
        QMap<QString, QByteArray> sources;
        const QDir source(KELVORAN_BUNDLE_SOURCE);
        for (const QString &name : source.entryList(QDir::Files))
            sources.insert(name, kelvoran::test::readFile(source.filePath(name)));
        // The checksum list is worked out from the source files, so the installed one must match
        // the files beside it byte for byte.
        const QByteArray list = kelvoran::test::ProviderBundle::checksums(sources);
        QMap<QString, QByteArray> expected = sources;
        expected.insert("checksums.sha256", list);
        // Signed at build time when the build has a signing key.
        const QByteArray seedFile = KELVORAN_BUNDLE_SIGNING_KEY;
        // The path is empty in a build without a signing key, and then no signature file may be
        // installed either. The seed is base64 text, trimmed of its line end before decoding.
        if (!seedFile.isEmpty())
            expected.insert("checksums.sha256.signature",
                kelvoran::test::ProviderBundle::sign(
                    QByteArray::fromBase64(kelvoran::test::readFile(seedFile).trimmed()), list)
                    + "\n");
        QMap<QString, QByteArray> installed;
        // Hidden files are listed too, so anything installed beyond the expected set fails the
        // comparison.
        for (const QString &name : QDir(configs()).entryList(QDir::Files | QDir::Hidden))
            installed.insert(name, kelvoran::test::readFile(configs() + "/" + name));
        QCOMPARE(installed, expected);
        QCOMPARE(record().value("version").toInt(), 0);

        // Recorded as 0, the built-in bundle is unpacked again at every start
        // until the update service's own is installed.
        kelvoran::test::writeFile(configs() + "/configs2.csv", "edited");
        LocalConfigSource().execute();
        QCOMPARE(
            kelvoran::test::readFile(configs() + "/configs2.csv"), sources.value("configs2.csv"));
        // With version 378 recorded, the next run of the built-in source must leave the bundle
        // alone.
        const QByteArray newer = zipOf({ { "configs2.csv", "from the update service" } });
        QVERIFY(ConfigZip(newer, md5(newer), 378).execute());
        LocalConfigSource().execute();
        QCOMPARE(kelvoran::test::readFile(configs() + "/configs2.csv"),
            QByteArray("from the update service"));
    }

    void removeDeletesOnlyOurDirectory_data()
    {
        QTest::addColumn<QString>("recorded"); // "ours", "other", "gone", "link"
        QTest::addColumn<bool>("deleted");
        // True when configDir, version and md5sum are all gone from the record.
        QTest::addColumn<bool>("forgotten");
        QTest::newRow("our configs") << "ours" << true << true;
        QTest::newRow("another directory") << "other" << false << true;
        // If the recorded directory does not exist, nothing is deleted and the record stays as
        // well.
        QTest::newRow("a directory that is gone") << "gone" << false << false;
        QTest::newRow("configs planted as a link") << "link" << false << true;
    }

    void removeDeletesOnlyOurDirectory()
    {
        QFETCH(QString, recorded);
        QFETCH(bool, deleted);
        QFETCH(bool, forgotten);
        const QByteArray archive = zipOf({ { "a.csv", "a" } });
        QVERIFY(ConfigZip(archive, md5(archive), 7).execute());
        // This key belongs to the same group but not to the installed bundle, so it must survive
        // the removal.
        setRecord("last-check", "01.01.2026 00:00:00");
        const QString other = QDir::homePath() + "/keep";
        QDir().mkpath(other);
        kelvoran::test::writeFile(other + "/file", "keep me");
        if (recorded == "other")
            setRecord("configDir", other);
        if (recorded == "gone")
            setRecord("configDir", other + "/gone");
        // The record still names "configs", but that path now leads to a directory elsewhere,
        // whose contents must not be deleted.
        if (recorded == "link") {
            QVERIFY(QDir(configs()).removeRecursively());
            QVERIFY(QFile::link(other, configs()));
        }
        // For "ours" the installed directory must disappear; in the other rows the outside
        // directory must remain.
        const QString watched = recorded == "ours" ? configs() : other;
        removeInstalledConfig();
        QCOMPARE(!QFileInfo::exists(watched), deleted);
        if (!deleted)
            QCOMPARE(kelvoran::test::readFile(other + "/file"), QByteArray("keep me"));
        QCOMPARE(!record().contains("configDir") && !record().contains("version")
                && !record().contains("md5sum"),
            forgotten);
        QCOMPARE(record().value("last-check").toString(), QString("01.01.2026 00:00:00"));
        // Takes away the planted link, not its target. A real directory is not removed by this
        // call and is left to init().
        QFile::remove(configs());
        QDir(other).removeRecursively();
    }
};

KELVORAN_TEST_MAIN(TestConfigBundle)
#include "tst_configbundle.moc"
