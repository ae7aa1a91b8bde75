/*
 * Checks how version texts are parsed, written back and ordered, without any network. The order
 * table compares an offered version with the program's own, the parse table compares a text with
 * its normal form and its identifiers, and programVersion() applies the same parser to the real
 * build's text. Text that does not parse becomes v0.0.0, which ranks below any released version,
 * so a garbled offer does not look like an update.
 */
#include "TestMain.h"
#include "web/ProgramVersion.h"
#include "web/SemanticVersion.h"

// Version texts as the version service and the build write them, and the
// order that decides whether an update is offered.
class TestSemanticVersion : public QObject {
    Q_OBJECT

private slots:
    void order_data()
    {
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<int>("order"); // of the offered version against the own: 1 newer

        // A pre-release of 2.5.7, since everything from "-build" to the plus sign is pre-release.
        // That is why plain v2.5.7 counts as newer in the third row.
        const QString own = "v2.5.7-build.41.3+g3fa91c0";
        QTest::newRow("higher patch") << own << "v2.5.8" << 1;
        QTest::newRow("higher patch without v") << own << "2.5.8" << 1;
        QTest::newRow("the release itself") << own << "v2.5.7" << 1;
        QTest::newRow("higher build number") << own << "v2.5.7-build.42.0" << 1;
        // When all shared identifiers are equal, the longer list wins: build.41.3.1 is above
        // build.41.3.
        QTest::newRow("one identifier more") << own << "v2.5.7-build.41.3.1" << 1;
        // What follows the plus sign has no part in the order, so a different commit alone is no
        // update.
        QTest::newRow("same, other build identifiers")
            << own << "v2.5.7-build.41.3+gffffff0.x" << 0;
        QTest::newRow("lower patch") << own << "v2.5.6" << -1;
        // Identifiers made of digits compare as numbers: 9 is below 41, although the text "9"
        // sorts after "41".
        QTest::newRow("lower build number") << own << "v2.5.7-build.9.3" << -1;
        QTest::newRow("higher minor, lower patch") << own << "v2.6.0" << 1;
        QTest::newRow("release against its beta") << "v1.2.3"
                                                  << "v1.2.3-beta" << -1;
        QTest::newRow("release against itself") << "v1.2.3"
                                                << "1.2.3" << 0;
        QTest::newRow("identifiers 10 against 9") << "v1.0.0-rc.9"
                                                  << "v1.0.0-rc.10" << 1;
        QTest::newRow("identifiers 9 against 10") << "v1.0.0-rc.10"
                                                  << "v1.0.0-rc.9" << -1;
        QTest::newRow("major 10 against 9") << "v9.0.0"
                                            << "v10.0.0" << 1;
        // Numeric identifiers compare by value, so 010 equals 10 even though the texts differ.
        QTest::newRow("leading zeros") << "v1.0.0-rc.010"
                                       << "v1.0.0-rc.10" << 0;
        // 20 nines exceed the largest unsigned 64-bit number, 18446744073709551615, so the
        // comparison cannot rely on converting to an integer of that size.
        QTest::newRow("beyond 64 bits") << "v1.0.0-rc.99999999999999999999"
                                        << "v1.0.0-rc.100000000000000000000" << 1;
        QTest::newRow("alpha against beta") << "v1.0.0-alpha"
                                            << "v1.0.0-beta" << 1;
        QTest::newRow("beta against alpha") << "v1.0.0-beta"
                                            << "v1.0.0-alpha" << -1;
        // A numeric identifier ranks below one with letters: 1 is lower than rc.
        QTest::newRow("number below a word") << "v1.0.0-rc"
                                             << "v1.0.0-1" << -1;
        // This and the next two rows do not parse, as the patch number is missing, the V is upper
        // case or a blank comes first. Each becomes v0.0.0 and ranks below the own version.
        QTest::newRow("without patch number") << own << "v2.6" << -1;
        QTest::newRow("upper-case V") << own << "V3.0.0" << -1;
        QTest::newRow("blank around") << own << " v3.0.0" << -1;
        QTest::newRow("empty") << "v0.0.0"
                               << "" << 0;
    }

    void order()
    {
        QFETCH(QString, own);
        QFETCH(QString, offered);
        QFETCH(int, order);

        const SemanticVersion mine = SemanticVersion::fromString(own);
        const SemanticVersion theirs = SemanticVersion::fromString(offered);
        // The comma separates the macro's arguments, so this compares mine < theirs with order >
        // 0. The four checks cover both directions and all operators used here, which therefore
        // have to agree.
        QCOMPARE(mine<theirs, order> 0);
        QCOMPARE(theirs < mine, order < 0);
        QCOMPARE(mine == theirs, order == 0);
        QCOMPARE(theirs > mine, order > 0);
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fullText");
        QTest::addColumn<QStringList>("preRelease");
        QTest::addColumn<QStringList>("build");

        QTest::newRow("full") << "v2.5.7-build.41.3+g3fa91c0"
                              << "v2.5.7-build.41.3+g3fa91c0" << QStringList { "build", "41", "3" }
                              << QStringList { "g3fa91c0" };
        QTest::newRow("without v") << "1.2.3"
                                   << "v1.2.3" << QStringList() << QStringList();
        // The hyphen in x-y comes after the plus sign, so it belongs to a build identifier and
        // starts no pre-release.
        QTest::newRow("build identifiers only")
            << "1.2.3+x-y.z"
            << "v1.2.3+x-y.z" << QStringList() << QStringList { "x-y", "z" };
        QTest::newRow("empty identifiers kept")
            << "1.2.3-a..b"
            << "v1.2.3-a..b" << QStringList { "a", "", "b" } << QStringList();
        // 99999999999 does not fit an int, whose largest value is 2147483647. That number becomes
        // 0 while 1 and 3 stay, so the text is not rejected as a whole.
        QTest::newRow("number beyond int") << "v1.99999999999.3"
                                           << "v1.0.3" << QStringList() << QStringList();
        QTest::newRow("not a version") << "current"
                                       << "v0.0.0" << QStringList() << QStringList();
        QTest::newRow("other characters") << "v1.2.3-be_ta"
                                          << "v0.0.0" << QStringList() << QStringList();
        // U+0663 is the Arabic-Indic digit three: a digit in Unicode, but only 0 to 9 count here.
        QTest::newRow("non-ASCII digits") << "v1.2.\u0663"
                                          << "v0.0.0" << QStringList() << QStringList();
        // In a regular expression, $ also matches before a final line feed, so a pattern ending in
        // it would let this text through.
        QTest::newRow("trailing line feed") << "v1.2.3\n"
                                            << "v0.0.0" << QStringList() << QStringList();
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, fullText);
        QFETCH(QStringList, preRelease);
        QFETCH(QStringList, build);

        const SemanticVersion version = SemanticVersion::fromString(text);
        QCOMPARE(version.toString(), fullText);
        QCOMPARE(version.preRelease(), preRelease);
        QCOMPARE(version.build(), build);
        // The short form drops both identifier lists: the first row gives v2.5.7.
        QCOMPARE(version.toShortString(),
            QStringLiteral("v%1.%2.%3")
                .arg(version.major())
                .arg(version.minor())
                .arg(version.patch()));
    }

    // The build's own text has the release form the version service compares.
    void programVersion()
    {
        const QString text = ProgramVersion::text();
        const SemanticVersion version = ProgramVersion::version();
        // The round trip only holds if the build writes the normal form itself, including the
        // leading v.
        QCOMPARE(version.toString(), text);
        const QStringList preRelease = version.preRelease();
        // For v2.5.7-build.41.3+g3fa91c0 these are "build", "41" and "3", with "g3fa91c0" as the
        // one build identifier. The size is checked first because the indexing below relies on it.
        QCOMPARE(preRelease.size(), 3);
        QCOMPARE(preRelease[0], "build");
        QVERIFY(QRegularExpression("^[0-9]+$").match(preRelease[1]).hasMatch());
        QVERIFY(QRegularExpression("^[0-9]+$").match(preRelease[2]).hasMatch());
        QCOMPARE(version.build().size(), 1);
        QVERIFY2(QRegularExpression("^g[0-9a-f]{7}$").match(version.build()[0]).hasMatch(),
            qPrintable(text));
        // Unparsable text would yield 0.0.0 itself. A build numbered 0.0.0 would fail too, as its
        // pre-release ranks below the plain version.
        QVERIFY(SemanticVersion(0, 0, 0) < version);
    }
};

KELVORAN_TEST_MAIN(TestSemanticVersion)
#include "tst_semanticversion.moc"
