#include "settings/IniText.h"

#include "TestMain.h"

#include <QDataStream>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>

// QSettings' own IniFormat is the reference: every file it writes must read
// as it reads it, and every text IniText writes must read back in it as the
// same values, so that files of existing users and of older builds stay as
// they are.
namespace {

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
    Map read(const QByteArray &text)
    {
        QSettings settings(file(text), QSettings::IniFormat);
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

private:
    QTemporaryDir m_directory;
    int m_files = 0;
};

QVariantMap statistics()
{
    // The usage statistics' shape: a map of maps of counters.
    QVariantMap site;
    site.insert(QStringLiteral("connects"), 3);
    site.insert(QStringLiteral("last"), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC));
    QVariantMap all;
    all.insert(QStringLiteral("USA-Dallas"), site);
    all.insert(QStringLiteral("DEU-Berlin"), QVariantMap());
    return all;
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
        row("variant list", QVariantList { 1, "x", QByteArray("y,z"), QStringList { "n" } });
        row("variant list of one", QVariantList { QByteArray("k") });
        row("usage statistics", statistics());
        row("rectangle", QRect(-1, 2, 30, 40));
        row("size", QSize(5, 6));
        row("point", QPoint(-7, 8));
        row("local time", QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
        row("time with offset",
            QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::OffsetFromUTC, -3600));
        row("time in a zone",
            QDateTime(QDate(1850, 1, 2), QTime(3, 4, 5), QTimeZone(QByteArray("Europe/Berlin"))));
        row("no value", QVariant());

        QTest::newRow("keys and groups") << Map {
            { "top", 1 },
            { "General/x", "g" },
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
        QCOMPARE(described(IniText::read(qtText)), described(qtRead));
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
    }

    void editedFilesReadAsQtReadsThem()
    {
        QFETCH(QByteArray, text);
        QCOMPARE(described(IniText::read(text)), described(QtIni().read(text)));
    }
};

KELVORAN_TEST_MAIN(TestIniText)
#include "tst_initext.moc"
