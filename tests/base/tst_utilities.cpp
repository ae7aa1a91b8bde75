/*
 * Tests small helpers for elapsed time, control characters, escaping for the management interface
 * and the version part of a DTLS cipher name. Most tests are a _data slot that fills a table and a
 * slot of the same name that runs once per row; elapsedSecondsSince() has no table because its
 * expected values depend on the current time. The clock rows run on a time variable that the steps
 * move by hand, so they need no waiting.
 */
#include "base/ConnectionClock.h"
#include "base/ControlCharacters.h"
#include "base/DtlsVersion.h"
#include "base/Duration.h"

#include "TestMain.h"

class UtilitiesTest : public QObject {
    Q_OBJECT

private slots:
    // Each row drives a clock on a fake time source through a list of steps:
    // "start", "stop", "reset", or "+N" to let N milliseconds pass.
    void connectionClock_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("text");

        QTest::newRow("never started") << "" << qint64(0) << false << "00:00:00";
        QTest::newRow("grows while running") << "start +250" << qint64(250) << true << "00:00:00";
        QTest::newRow("started twice keeps the first start")
            << "start +1000 start +1000" << qint64(2000) << true << "00:00:02";
        // A second stop that added the interval again would give 3000.
        QTest::newRow("stopped twice adds the interval once")
            << "start +1500 stop stop +5000" << qint64(1500) << false << "00:00:01";
        QTest::newRow("intervals add up, pauses do not")
            << "start +1000 stop +9000 start +2000" << qint64(3000) << true << "00:00:03";
        QTest::newRow("reset of a running clock stops it at zero")
            << "start +1000 reset +1000" << qint64(0) << false << "00:00:00";
        QTest::newRow("restarts after a reset")
            << "start +1000 reset start +500" << qint64(500) << true << "00:00:00";
        QTest::newRow("1 h 2 min 3 s")
            << "start +3723000 stop" << qint64(3723000) << false << "01:02:03";
        QTest::newRow("100 hours")
            << "start +360000000" << qint64(360000000) << true << "100:00:00";
    }

    void connectionClock()
    {
        QFETCH(QString, steps);
        QFETCH(qint64, elapsedMs);
        QFETCH(bool, running);
        QFETCH(QString, text);

        QDateTime now = QDateTime::fromMSecsSinceEpoch(1700000000000);
        // The lambda captures now by reference, so assigning to now below moves the time the clock
        // reads. A copy would freeze it and leave the elapsed time at 0. now is declared first and
        // so outlives the clock.
        ConnectionClock clock([&now] { return now; });
        // Without SkipEmptyParts the empty step list would split into one empty step instead of
        // none.
        for (const QString &step : steps.split(' ', Qt::SkipEmptyParts)) {
            // Any other word is read as a number, "+250" giving 250; text that is no number gives
            // 0, so a new command needs its own branch or it passes as a step of no time.
            if (step == "start")
                clock.start();
            else if (step == "stop")
                clock.stop();
            else if (step == "reset")
                clock.reset();
            else
                now = now.addMSecs(step.toLongLong());
        }
        QCOMPARE(clock.elapsedMs(), elapsedMs);
        QCOMPARE(clock.isRunning(), running);
        QCOMPARE(clock.toString(), text);
    }

    void elapsedSecondsSince()
    {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const qint64 past
            = ConnectionClock::elapsedSecondsSince(QDateTime::fromSecsSinceEpoch(now - 5));
        // The function reads the real time after now was taken, so a second may tick over in
        // between: 5 becomes 6, and for the future time below -60 becomes -59.
        QVERIFY2(past == 5 || past == 6, qPrintable(QString::number(past)));
        const qint64 future
            = ConnectionClock::elapsedSecondsSince(QDateTime::fromSecsSinceEpoch(now + 60));
        QVERIFY2(future == -60 || future == -59, qPrintable(QString::number(future)));
    }

    void isControlCharacter_data()
    {
        QTest::addColumn<ushort>("unit");
        QTest::addColumn<bool>("control");

        // Both sides of these edges are listed: 001F/0020, 007E/007F and 009F/00A0. The line
        // separator 2028 and the lone surrogates D800 and DFFF count as ordinary units.
        const QList<QPair<ushort, bool>> units { { 0x0000, true }, { 0x0009, true },
            { 0x001F, true }, { 0x0020, false }, { 0x007E, false }, { 0x007F, true },
            { 0x0080, true }, { 0x0085, true }, { 0x009F, true }, { 0x00A0, false },
            { 0x2028, false }, { 0xD800, false }, { 0xDFFF, false }, { 0xFFFF, false } };
        for (const auto &[unit, control] : units)
            QTest::addRow("U+%04X", unit) << unit << control;
    }

    void isControlCharacter()
    {
        QFETCH(ushort, unit);
        QFETCH(bool, control);
        // The leading :: is needed: inside the class the plain name finds this slot, which takes
        // no arguments.
        QCOMPARE(::isControlCharacter(QChar(unit)), control);
        QCOMPARE(containsControlCharacters(QStringLiteral("ab") + QChar(unit) + "cd"), control);
    }

    // What reaches the management interface between double quotes: credentials
    // as typed, escaped, or no value at all when they cannot be sent faithfully.
    void escapeForManagement_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("sendable");
        QTest::addColumn<QString>("escaped");
        QTest::addColumn<QString>("withoutControls");

        QTest::newRow("plain") << "user" << true << "user"
                               << "user";
        QTest::newRow("empty") << "" << true << ""
                               << "";
        // One value, two results: escaping keeps the outer blanks, removeControlCharacters() trims
        // them.
        QTest::newRow("blanks at both ends are kept") << "  pass word " << true << "  pass word "
                                                      << "pass word";
        // Without the C++ escapes, a\"b becomes a\\\"b: the backslash and the quote each gain a
        // backslash.
        QTest::newRow("backslash then quote") << "a\\\"b" << true << "a\\\\\\\"b"
                                              << "a\\\"b";
        QTest::newRow("not ASCII, no-break space")
            << QString::fromUtf8("p\u00e4ss\u00a0w\u20ac") << true
            << QString::fromUtf8("p\u00e4ss\u00a0w\u20ac")
            << QString::fromUtf8("p\u00e4ss\u00a0w\u20ac");
        QTest::newRow("line break would end the command") << "pw\npassword evil" << false << ""
                                                          << "pwpassword evil";
        QTest::newRow("trailing tab") << "secret\t" << false << ""
                                      << "secret";
        QTest::newRow("only blanks and controls") << " \t\r\n " << false << ""
                                                  << "";
        QTest::newRow("DEL") << QStringLiteral("a\x7f") << false << ""
                             << "a";
        QTest::newRow("C1 control") << QString("a") + QChar(0x85) << false << ""
                                    << "a";
    }

    void escapeForManagement()
    {
        QFETCH(QString, value);
        QFETCH(bool, sendable);
        QFETCH(QString, escaped);
        QFETCH(QString, withoutControls);

        // An empty value still gives a string; nullopt stands for a value with control characters.
        // QCOMPARE returns from the slot on a mismatch, so *result is not reached when no string
        // came back though the row expected one.
        const std::optional<QString> result = ::escapeForManagement(value);
        QCOMPARE(result.has_value(), sendable);
        if (sendable)
            QCOMPARE(*result, escaped);
        QCOMPARE(containsControlCharacters(value), !sendable);
        QCOMPARE(removeControlCharacters(value), withoutControls);
    }

    void dtlsVersionNumber_data()
    {
        QTest::addColumn<QString>("cipher");
        QTest::addColumn<QString>("version");

        // The result keeps the "v": dropping the four letters of "DTLS" from "DTLSv1.2" leaves
        // "v1.2".
        QTest::newRow("DTLSv1.2") << "DTLSv1.2"
                                  << "v1.2";
        QTest::newRow("bare prefix") << "DTLSv"
                                     << "v";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("lower case") << "dtlsv1.2"
                                    << "";
        QTest::newRow("TLS") << "TLSv1.3"
                             << "";
        // The prefix has to include the "v"; "DTLS" alone gives an empty result.
        QTest::newRow("DTLS without v") << "DTLS1.0"
                                        << "";
    }

    void dtlsVersionNumber()
    {
        QFETCH(QString, cipher);
        QFETCH(QString, version);
        QCOMPARE(::dtlsVersionNumber(cipher), version);
    }

    void durationText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");

        QTest::newRow("nothing") << qint64(0) << "00:00:00";
        // One millisecond short of a minute still shows 59 seconds: the text is cut to whole
        // seconds, not rounded.
        QTest::newRow("just under a minute") << qint64(59999) << "00:00:59";
        QTest::newRow("1 h 2 min 3 s") << qint64(3723000) << "01:02:03";
        // The hours field widens past two digits: 360000000 ms / 3600000 = 100.
        QTest::newRow("hours are not capped") << qint64(100) * 3600000 << "100:00:00";
    }

    void durationText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(Duration(ms).toString(), text);
    }
};

KELVORAN_TEST_MAIN(UtilitiesTest)
#include "tst_utilities.moc"
