#include "settings/IniText.h"

#include "LogCapture.h"
#include "TestMain.h"
#include "base/UserFile.h"
#include "settings/SettingsFileFormat.h"

#include <QDataStream>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

// QSettings' own IniFormat is the reference: every file it writes must read
// as it reads it, and every text IniText writes must read back in it as the
// same values, so that files of existing users and of older builds stay as
// they are.
namespace {

using kelvoran::test::LogCapture;
using Map = QSettings::SettingsMap;

// A value with its type and every byte, null strings apart from empty ones.
QString typed(const QVariant &value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << value;
    return QString::fromLatin1(value.typeName()) + QLatin1Char(' ')
        + QString::fromLatin1(bytes.toHex());
}

// Every key and typed value, one per line, for a comparison that shows the
// difference.
QString described(const Map &map)
{
    QStringList lines;
    for (auto entry = map.cbegin(); entry != map.cend(); ++entry)
        lines += entry.key() + QStringLiteral(" = ") + typed(entry.value());
    return lines.join(QLatin1Char('\n'));
}

class QtIni {
public:
    QString file(const QByteArray &text = QByteArray())
    {
        const QString path = m_directory.filePath(QString::number(m_files++) + ".ini");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
        return path;
    }
    // The keys and values a QSettings of the format reads in a file of the text.
    Map read(const QByteArray &text, QSettings::Format format = QSettings::IniFormat)
    {
        QSettings settings(file(text), format);
        Map map;
        for (const QString &key : settings.allKeys())
            map.insert(key, settings.value(key));
        return map;
    }
    QByteArray write(const Map &values)
    {
        const QString path = file();
        {
            QSettings settings(path, QSettings::IniFormat);
            for (auto entry = values.cbegin(); entry != values.cend(); ++entry)
                settings.setValue(entry.key(), entry.value());
        }
        QFile written(path);
        return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
    }

    // A file of the text after QSettings of the format read it and wrote one
    // more key to it, in two objects as the program's short-lived settings
    // values do (Qt's reader keeps the UTF-8 of a byte-order mark for the
    // object that read it alone, and writes those bytes unescaped).
    QByteArray writtenBack(const QByteArray &text, QSettings::Format format)
    {
        const QString path = file(text);
        QSettings(path, format).allKeys();
        QSettings(path, format).setValue(QStringLiteral("added/key"), 1);
        QFile written(path);
        return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_directory;
    int m_files = 0;
};

QVariantMap statistics(const QVariantMap &counts)
{
    // The usage statistics' shape: a map of maps of counters.
    return { { QStringLiteral("serverFrequencyUsage"), counts } };
}

// The bytes of a stream, made by write.
template<typename Write> QByteArray streamed(QDataStream::Version version, Write write)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(version);
    write(stream);
    return bytes;
}

// The same at the version of @Variant(...).
template<typename Write> QByteArray streamed(Write write)
{
    return streamed(QDataStream::Qt_4_0, write);
}

QByteArray streamed(const QVariant &value)
{
    return streamed([&value](QDataStream &stream) { stream << value; });
}

// A tagged value as a file holds it, every byte escaped.
QByteArray tagged(const char *tag, const QByteArray &bytes)
{
    QByteArray text = QByteArray("@") + tag + '(';
    for (const char byte : bytes)
        text += "\\x" + QByteArray::number(quint8(byte), 16);
    return text + ')';
}

QByteArray variant(const QByteArray &bytes)
{
    return tagged("Variant", bytes);
}

// The value text Qt itself writes for value.
QByteArray qtValueText(const QVariant &value)
{
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("qt.ini"));
    QSettings(path, QSettings::IniFormat).setValue(QStringLiteral("key"), value);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray text = file.readAll();
    const int start = text.indexOf("key=") + 4;
    return text.mid(start, text.indexOf('\n', start) - start);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool allocationsCanBeLimited = true;
#else
constexpr bool allocationsCanBeLimited = false;
#endif

QString unreadableLine(const QString &key)
{
    return QStringLiteral("Settings: the stored value of \"%1\" is unreadable, using the default")
        .arg(key);
}

} // namespace

Q_DECLARE_METATYPE(Map)

class TestIniText : public QObject {
    Q_OBJECT

private slots:
    void valuesReadAsQtReadsThem_data()
    {
        QTest::addColumn<Map>("values");
        const auto row = [](const char *name, const QVariant &value) {
            QTest::newRow(name) << Map { { QStringLiteral("preferences/key"), value } };
        };
        row("plain text", QStringLiteral("hello world"));
        row("empty text", QStringLiteral(""));
        row("spaces around", QStringLiteral("  spaced  "));
        row("only a space", QStringLiteral(" "));
        row("leading at", QStringLiteral("@ByteArray(not one)"));
        row("separators", QStringLiteral("a\"b\\c;d,e=f#g[h]%41"));
        row("control characters", QStringLiteral("line1\nline2\ttab\r\a\b\f\v\x1b\x7f"));
        row("escape then hex digit", QString(QChar(0xe9)) + QStringLiteral("a1F"));
        row("unicode",
            QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac"
                              "1 \xf0\x9f\x98\x80"));
        row("zero in text", QString(QChar(0)) + QStringLiteral("9"));
        row("true", true);
        row("integer", -42);
        row("large unsigned", Q_UINT64_C(18446744073709551615));
        row("double", 0.1);
        row("binary bytes",
            QByteArray("\x00"
                       "1\x01\xff\x80 ;,\"\\\n)",
                12));
        row("empty bytes", QByteArray());
        row("string list", QStringList { "a", "b c", " d", "e,f", "@g", "" });
        row("list of one", QStringList { "only" });
        row("empty list", QStringList());
        row("variant list", QVariantList { 1, "x", QByteArray("y,z"), QRect(1, 2, 3, 4) });
        row("usage statistics",
            statistics({ { QStringLiteral("USA-Dallas"), 3u },
                { QStringLiteral("DEU-Berlin"), 4294967295u } }));
        row("no usage statistics", statistics(QVariantMap()));
        row("date", QDate(2025, 1, 31));
        row("no date", QDate());
        row("rectangle", QRect(-1, 2, 30, 40));
        row("size", QSize(5, 6));
        row("point", QPoint(-7, 8));
        row("local time", QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
        row("time with offset",
            QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::OffsetFromUTC, -3600));
        row("time in a zone",
            QDateTime(QDate(1850, 1, 2), QTime(3, 4, 5), QTimeZone(QByteArray("Europe/Berlin"))));
        row("time in UTC", QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC));
        row("no value", QVariant());

        QTest::newRow("keys and groups") << Map {
            { "top", 1 },
            { "General/x", "g" },
            { "general/y", "h" },
            { "connect/tunnelType", "WireGuard" },
            { "server-sites/public/USA-Dallas/favorite", true },
            { "server-sites/dedicated-ip/1/ip", "192.0.2.7" },
            { "server-sites/dedicated-ip/size", 1 },
            { "sp ace/k ey", "v" },
            { "pct%/a\\b=c;d", "p" },
            { QString::fromUtf8("\xc3\xbc/\xe2\x82\xac"), "u" },
            { "Case", 1 },
            { "case", 2 },
        };
    }

    void valuesReadAsQtReadsThem()
    {
        QFETCH(Map, values);
        QtIni qt;
        const QByteArray qtText = qt.write(values);
        const Map qtRead = qt.read(qtText);
        QVERIFY(!qtRead.isEmpty());
        // A file Qt wrote, as read by IniText.
        QCOMPARE(described(IniText::read(qtText).values), described(qtRead));
        // What IniText writes, as Qt reads it.
        QCOMPARE(described(qt.read(IniText::write(values))), described(qtRead));
    }

    void editedFilesReadAsQtReadsThem_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("comments and blank lines")
            << QByteArray("; a comment\n\n  ;b=2\n#c=3\n[s]\nd=x ; trailing\n");
        QTest::newRow("spaces around key and value")
            << QByteArray("  a  =  spaced value  \n[ sp ]\nk=\t\tv\n");
        QTest::newRow("line ends") << QByteArray("a=1\r\n[s]\rb=2\r\nc=3");
        QTest::newRow("continued lines") << QByteArray("a=one\\\n  two\nb=x\\\r\ny\nc=end\\");
        QTest::newRow("lines continued by either pair") << QByteArray("a=x\\\n\ry\nb=2\\\r\rz=3\n");
        QTest::newRow("quotes") << QByteArray(
            "a=\"q ; x, y\"\nb=\"a\"b\"c\"\nc=\" x \"\nd=\"q\"   r\n");
        QTest::newRow("lists") << QByteArray("a=x, y ,z\nb=a,,b\nc=, a\nd=@@x,@ByteArray(y)\n");
        QTest::newRow("escapes") << QByteArray(
            "a=\\x41\\x42q\\101\\0\nb=\\q\\?\\'\\\"\nc=\\x20ac\\x12345\nd=\\1234\n");
        QTest::newRow("general sections")
            << QByteArray("[general]\na=1\n[%General]\nb=2\n[GENERAL]\nc=3\n[%67eneral]\nd=4\n");
        QTest::newRow("escaped names")
            << QByteArray("[a%2Fb]\nk=1\n[c\\d]\n%U00FC%4g%a\t=2\n%%41%U41=3\n");
        QTest::newRow("eight-bit text") << QByteArray("a=caf\xc3\xa9\n\xc3\xa9=b\n");
        QTest::newRow("tagged forms")
            << QByteArray("a=@Rect(1 2 3 4)\nb=@Rect(1 2)\nc=@Size(5 6)\nd=@Point(7 8)\n"
                          "e=@Invalid()\nf=@Foo(1)\ng=@ByteArray(xy\nh=@String(a\\0b)\n");
        QTest::newRow("not a setting") << QByteArray("noequals\n[x]y=2\n[unterminated\nz=1\n");
        // An editor's byte-order mark makes the values UTF-8 and stays in
        // a key directly after it.
        const QByteArray mark = "\xef\xbb\xbf";
        QTest::newRow("byte-order mark") << mark
                + "[preferences]\nname=Gr\xc3\xbc\xc3\x9f"
                  "e\nlist=\xc3\xa9, \"\xc3\xa9,\"\n";
        QTest::newRow("byte-order mark before a key") << mark + "a=\xc3\xa9\n[s]\nb=1\n";
        QTest::newRow("byte-order mark and spaces") << mark + " \t\n; c\n [s]\nb=\xe2\x82\xac\n";
        QTest::newRow("byte-order mark, then broken text")
            << mark + "[s]\na=\xc3\nb=x\xa9\\x41\nc=\"\xc3\"\xa9\nd=\xef\xbb\xbfz\n";
        QTest::newRow("byte-order mark not at the start") << "a=1\n" + mark + "b=2\n";
        QTest::newRow("general in any case") << QByteArray(
            "[general]\na=1\n[GeNeRaL]\nb=2\n[%general]\nc=3\n[%GENERAL]\nd=4\n[ General ]\ne=5\n");
        QTest::newRow("control characters in keys") << QByteArray("%01=x\n[s]\nk%01=y\n");
        QTest::newRow("empty sections") << QByteArray("[]\na=1\n[s]\nb=2\n[ ]\nc=3\n");
        QTest::newRow("zeros") << QByteArray("[s]\na=x\0y\nb=\"q\0r\"\nc=\0\n[t\0u]\nk\0j=1\n", 33);
        QTest::newRow("quoted semicolons and commas") << QByteArray(
            "[s]\na=\"x;y\"\nb=\"x,y\"\nc=\"a;b\", \"c,d\"\nd=x\";\"y;z\ne=\"q\";c\nf=\"x\\\";y\"\n"
            "\"g;h\"=1\ni\";\"j=2\nk;l=3\n[m;n]\no=4\n");
    }

    void editedFilesReadAsQtReadsThem()
    {
        QFETCH(QByteArray, text);
        QtIni qt;
        const QSettings::Format format = SettingsFileFormat::format();
        QCOMPARE(described(qt.read(text, format)), described(qt.read(text)));
        // Written back with one more key, the file reads as Qt's own does.
        QCOMPARE(described(qt.read(qt.writtenBack(text, format))),
            described(qt.read(qt.writtenBack(text, QSettings::IniFormat))));
    }

    // A streamed value that is not one the program writes is not decoded:
    // its key reads as the default, the log names the key alone, and the
    // line stays in the file through writes of other keys, until the
    // program writes that key itself.
    void unstoredStreamsAreUnreadable_data()
    {
        QTest::addColumn<QByteArray>("value");
        const quint32 list = QMetaType::QVariantList;
        const quint32 map = QMetaType::QVariantMap;
        const quint32 count = QMetaType::UInt;
        const auto statisticsStream = streamed(QVariant(statistics({ { "USA-Dallas", 3u } })));
        QTest::newRow("huge list with elements") << variant(streamed([&](QDataStream &stream) {
            stream << list << quint32(0x38e38e38);
            for (int i = 0; i < 3; ++i)
                stream << QVariant(i);
        }));
        QTest::newRow("huge list alone") << variant(
            streamed([&](QDataStream &stream) { stream << list << quint32(0xffffffff); }));
        QTest::newRow("huge map alone") << variant(
            streamed([&](QDataStream &stream) { stream << map << quint32(0x7fffffff); }));
        QTest::newRow("map of more entries than bytes")
            << variant(streamed([&](QDataStream &stream) {
                   stream << map << quint32(2) << QString("a") << count << quint32(1);
               }));
        QTest::newRow("huge key") << variant(streamed([&](QDataStream &stream) {
            stream << map << quint32(1) << quint32(0x7ffffffe) << count << quint32(1);
        }));
        QTest::newRow("truncated") << variant(statisticsStream.chopped(1));
        QTest::newRow("trailing byte") << variant(statisticsStream + '\0');
        QTest::newRow("date and a byte") << variant(streamed(QVariant(QDate(2025, 1, 31))) + 'x');
        QTest::newRow("unknown type")
            << variant(streamed([&](QDataStream &stream) { stream << quint32(0x12345) << 1; }));
        QTest::newRow("named type") << variant(streamed([&](QDataStream &stream) {
            stream << quint32(127) << QByteArray("QPolygonF") << quint32(0);
        }));
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QTest::newRow("image") << variant(streamed(QVariant(image)));
        QTest::newRow("maps too deep") << variant(streamed(QVariant(
            statistics({ { "a", QVariantMap { { "b", QVariantMap { { "c", 1u } } } } } }))));
        QTest::newRow("a count of a type it cannot skip")
            << variant(streamed(QVariant(statistics({ { "USA-Dallas", 3u }, { "X", image } }))));
        // Forms Qt writes of values the program never stores.
        QTest::newRow("string list in a list")
            << qtValueText(QVariantList { 1, QStringList { QStringLiteral("n") } });
        QTest::newRow("list of one") << qtValueText(QVariantList { QByteArray("k") });
        QTest::newRow("in a list") << QByteArray("1, ") + variant(statisticsStream.chopped(1));
        const auto inZone = [](const QString &zone) {
            return tagged("DateTime", streamed(QDataStream::Qt_5_6, [&zone](QDataStream &stream) {
                stream << quint32(QMetaType::QDateTime) << qint8(0) << QDate(2020, 1, 2)
                       << QTime(3, 4, 5) << qint8(Qt::TimeZone) << zone;
            }));
        };
        QTest::newRow("time in an unknown zone") << inZone(QStringLiteral("Mars/Olympus"));
        QTest::newRow("time in a zone of a path") << inZone(QStringLiteral("../../../dev/zero"));
        QTest::newRow("time of a list")
            << tagged("DateTime", streamed(QDataStream::Qt_5_6, [](QDataStream &stream) {
                   stream << QVariant(QVariantList { 1 });
               }));
    }

    void unstoredStreamsAreUnreadable()
    {
        QFETCH(QByteArray, value);
        QtIni qt;
        const QString path = qt.file("[preferences]\nbefore=1\nkey=" + value + "\nother=2\n");
        const QSettings::Format format = SettingsFileFormat::format();
        {
            LogCapture log;
            QSettings settings(path, format);
            QCOMPARE(settings.value("preferences/key", "default").toString(), QString("default"));
            QVERIFY(!settings.contains("preferences/key"));
            // Nor under any other key: code that lists the keys copies them.
            QCOMPARE(
                settings.allKeys(), QStringList({ "preferences/before", "preferences/other" }));
            QCOMPARE(settings.value("preferences/other").toString(), QString("2"));
            QCOMPARE(log.lines(), QStringList { unreadableLine("preferences/key") });
            settings.setValue("preferences/other", 3);
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), "[preferences]\nbefore=1\nkey=" + value + "\nother=3\n");
        file.close();
        {
            LogCapture log;
            QSettings settings(path, format);
            QCOMPARE(settings.value("preferences/key", "default").toString(), QString("default"));
            settings.setValue("preferences/key", "mine");
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("[preferences]\nbefore=1\nkey=mine\nother=3\n"));
    }

    // A read that fails whole (here: no memory for the file's text, in a
    // copy of this test whose allocations above 1 MB fail) keeps every
    // default, says so once, and no write puts the file's keys out of it.
    void failedReadKeepsTheFile()
    {
        const QString limitedPath = qEnvironmentVariable("KELVORAN_TEST_UNREADABLE_FILE");
        if (!limitedPath.isEmpty()) {
            LogCapture log;
            {
                QSettings settings(limitedPath, SettingsFileFormat::format());
                QCOMPARE(
                    settings.value("preferences/key", "default").toString(), QString("default"));
                settings.setValue("preferences/key", "new");
                QVERIFY(!SettingsFileFormat::sync(settings));
            }
            QCOMPARE(log.lines(QtWarningMsg),
                QStringList({ "Settings: cannot read " + limitedPath
                        + " - std::bad_alloc - using the defaults; the file stays as it is",
                    "Settings: cannot write " + limitedPath
                        + " - the file could not be read - the file stays as it was; the changes"
                          " are kept in memory until a write succeeds" }));
            return;
        }
        if (!allocationsCanBeLimited)
            QSKIP("needs AddressSanitizer, whose allocations can be made to fail");
        QtIni qt;
        const QByteArray text = "[preferences]\nkey=stored\n;" + QByteArray(2 << 20, 'x') + '\n';
        const QString path = qt.file(text);
        QProcess copy;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KELVORAN_TEST_UNREADABLE_FILE", path);
        environment.insert("ASAN_OPTIONS",
            environment.value("ASAN_OPTIONS")
                + ":detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=1");
        copy.setProcessEnvironment(environment);
        copy.setProcessChannelMode(QProcess::MergedChannels);
        copy.start(QCoreApplication::applicationFilePath(), { "failedReadKeepsTheFile" });
        QVERIFY2(copy.waitForFinished(kelvoran::test::scaled(60000)), "the copy of the test ended");
        const QByteArray output = copy.readAll();
        QVERIFY2(copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0, output);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), text);
    }

    // A value kept as it was read may end where its line cannot: inside a
    // quote, or with a backslash that would take the next line end. Written
    // back with other keys after it, and again with nothing changed, every
    // key written reads as written, in this reader and in Qt's, the lines
    // that were readable read as before, the kept text is still in the file,
    // and the second write leaves the file byte for byte.
    void keptValuesTakeNoOtherLine_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("kept");
        const QByteArray header = "[preferences]\na=1\n";
        QTest::newRow("open quote, last line, no final newline")
            << header + "v=@Variant(\")" << QByteArray("v=@Variant(\")");
        QTest::newRow("open quote, last line") << header + "v=@Variant(\"\\x1)\\\n"
                                               << QByteArray("v=@Variant(\"\\x1)\\\n");
        QTest::newRow("backslash, last line, no final newline")
            << header + "v=@Variant(x)\\" << QByteArray("v=@Variant(x)\\");
        QTest::newRow("backslash, last line") << header + "v=@Variant(x)\\\n"
                                              << QByteArray("v=@Variant(x)\\\n");
        QTest::newRow("backslash and carriage return, last line")
            << header + "v=@Variant(x)\\\r" << QByteArray("v=@Variant(x)\\\r");
        QTest::newRow("quoted backslash, last line")
            << header + "v=\"@Variant(x)\\" << QByteArray("v=\"@Variant(x)\\");
        QTest::newRow("quote over lines, last line")
            << header + "v=@Variant(\"\n[zz]\nb=2)" << QByteArray("v=@Variant(\"\n[zz]\nb=2)");
        QTest::newRow("quote over lines, in the middle of a section") << header
                + "v=@Variant(\"\nw=2\n\")\nz=3\n" << QByteArray("v=@Variant(\"\nw=2\n\")\n");
    }

    void keptValuesTakeNoOtherLine()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, kept);
        QtIni qt;
        const QString path = qt.file(text);
        const QSettings::Format format = SettingsFileFormat::format();
        Map expected;
        {
            LogCapture log;
            expected = qt.read(text, format);
        }
        QVERIFY(!expected.contains("preferences/v"));
        // Before, between and after the kept line, in its section and others;
        // texts, as plain values read back.
        const QMap<QString, QString> written { { "settingVersion", "14" },
            { "preferences/block", "true" }, { "preferences/w", "two" },
            { "preferences/zz", "after" }, { "zz/c", "last\\" }, { "zzz/d", "\"open" } };
        for (auto entry = written.cbegin(); entry != written.cend(); ++entry)
            expected.insert(entry.key(), entry.value());
        QByteArray first;
        for (int write = 0; write < 2; ++write) {
            LogCapture log;
            {
                QSettings settings(path, format);
                for (auto entry = written.cbegin(); entry != written.cend(); ++entry)
                    settings.setValue(entry.key(), entry.value());
                QVERIFY(SettingsFileFormat::sync(settings));
            }
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray now = file.readAll();
            QVERIFY2(now.contains(kept), now.constData());
            if (write == 0)
                first = now;
            else
                QCOMPARE(now, first);
            QCOMPARE(described(qt.read(now, format)), described(expected));
            const Map qtRead = qt.read(now);
            for (auto entry = expected.cbegin(); entry != expected.cend(); ++entry)
                QCOMPARE(typed(qtRead.value(entry.key())), typed(entry.value()));
        }
    }

    // What the reader keeps of a file beside the map goes with the file:
    // emptied by another program while the client runs (which QSettings
    // then reads without this format), the file takes the next write, and
    // no line of the old text comes back with it.
    void whatWasKeptGoesWithTheFile_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("firstWriteSucceeds");
        // What the file then holds: a key that was written is gone with the
        // rest, one that could not be written is written now.
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("an unreadable value") << QByteArray("[preferences]\nkept=@Variant(x)\n")
                                             << true << QByteArray("[preferences]\nsecond=2\n");
        QTest::newRow("a file over the bound")
            << "[preferences]\nkept=1\n;" + QByteArray(int(UserFile::maximumSize), 'x') + '\n'
            << false << QByteArray("[preferences]\nfirst=1\nsecond=2\n");
    }

    void whatWasKeptGoesWithTheFile()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, firstWriteSucceeds);
        QFETCH(QByteArray, written);
        QtIni qt;
        const QString path = qt.file(text);
        LogCapture log;
        // Two objects, as the client's short-lived ones: a QSettings keeps
        // the first error it met.
        {
            QSettings settings(path, SettingsFileFormat::format());
            settings.setValue("preferences/first", 1);
            QCOMPARE(SettingsFileFormat::sync(settings), firstWriteSucceeds);
        }
        QVERIFY(QFile::resize(path, 0));
        {
            QSettings settings(path, SettingsFileFormat::format());
            settings.setValue("preferences/second", 2);
            QVERIFY(SettingsFileFormat::sync(settings));
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), written);
    }

    // As in Qt's reader, the last line of a key counts, readable or not.
    void lastLineOfAKeyCounts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("written");
        const QByteArray unreadable = variant(streamed(QVariant(QStringList { "a" })));
        QTest::newRow("unreadable, then readable")
            << "[preferences]\nkey=" + unreadable + "\nkey=mine\n"
            << "mine" << QByteArray("[preferences]\nkey=mine\nother=1\n");
        QTest::newRow("readable, then unreadable")
            << "[preferences]\nkey=mine\nkey=" + unreadable + "\n"
            << "default"
            << "[preferences]\nkey=" + unreadable + "\nother=1\n";
    }

    void lastLineOfAKeyCounts()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, value);
        QFETCH(QByteArray, written);
        QtIni qt;
        const QString path = qt.file(text);
        {
            LogCapture log;
            QSettings settings(path, SettingsFileFormat::format());
            QCOMPARE(settings.value("preferences/key", "default").toString(), value);
            settings.setValue("preferences/other", 1);
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), written);
    }
};

KELVORAN_TEST_MAIN(TestIniText)
#include "tst_initext.moc"
