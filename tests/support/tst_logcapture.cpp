/*
 * Exercises LogCapture as a Qt message handler that sits on top of whichever handler was installed
 * before it. Each test logs through the ordinary Qt macros and then asks the capture for lines,
 * times or a timeline. To see what a capture lets through, init() puts previousHandler underneath,
 * which fills the shared beforeCapture list, and cleanup() gives the test library its own handler
 * back.
 */
#include "LogCapture.h"
#include "TestMain.h"

#include <QLoggingCategory>

using kelvoran::test::LogCapture;

// Lets the enum travel through the data table's addColumn and QFETCH.
Q_DECLARE_METATYPE(LogCapture::Forwarding)

namespace {

Q_LOGGING_CATEGORY(otherCategory, "kelvoran.test.other")

QStringList beforeCapture;

void previousHandler(QtMsgType, const QMessageLogContext &, const QString &text)
{
    beforeCapture.append(text);
}

} // namespace

// The capture is what tests rely on to prove a secret never reached the log:
// one that misses messages would make such a check pass for nothing.
class TestLogCapture : public QObject {
    Q_OBJECT

    QtMessageHandler m_testHandler = nullptr;

private slots:
    void init()
    {
        beforeCapture.clear();
        // Must come before a test creates its capture, so that the capture finds this handler as
        // the previous one.
        m_testHandler = qInstallMessageHandler(previousHandler);
    }

    void cleanup() { qInstallMessageHandler(m_testHandler); }

    void recordsTypeCategoryAndText()
    {
        LogCapture log;
        qDebug() << "first";
        qWarning("second");
        qCDebug(otherCategory) << "third";
        qInfo("fourth");

        QCOMPARE(log.lines(), QStringList({ "first", "second", "third", "fourth" }));
        QCOMPARE(log.lines(QtDebugMsg), QStringList({ "first", "third" }));
        // "third" is a debug line too, but it was logged under otherCategory, so only lines()
        // returns it.
        QCOMPARE(log.defaultLines(QtDebugMsg), QStringList { "first" });
        QCOMPARE(log.defaultLines(QtWarningMsg), QStringList { "second" });
        QCOMPARE(log.text(), QString("first\nsecond\nthird\nfourth\n"));
    }

    // Times of whole lines of any type, in the order logged.
    void timesTheLinesOfOneText()
    {
        LogCapture log;
        qDebug("tick");
        qDebug("tick tock");
        qWarning("tick");

        const QList<qint64> ticks = log.times("tick");
        QCOMPARE(ticks.size(), 2);
        QVERIFY(ticks[0] >= 0 && ticks[0] <= ticks[1]);
        QVERIFY(log.times("tock").isEmpty());
    }

    void forwardsOnlyWhenAskedAndRestoresThePreviousHandler_data()
    {
        QTest::addColumn<LogCapture::Forwarding>("forwarding");
        QTest::addColumn<QStringList>("forwarded");
        QTest::newRow("off") << LogCapture::Forwarding::Off << QStringList();
        QTest::newRow("on") << LogCapture::Forwarding::On << QStringList { "inside" };
    }

    void forwardsOnlyWhenAskedAndRestoresThePreviousHandler()
    {
        QFETCH(LogCapture::Forwarding, forwarding);
        QFETCH(QStringList, forwarded);
        {
            LogCapture log(forwarding);
            qDebug("inside");
            QCOMPARE(log.lines(), QStringList { "inside" });
        }
        // The capture is already destroyed here, so beforeCapture holds just what it forwarded
        // while alive; "after" must then arrive directly in both rows.
        QCOMPARE(beforeCapture, forwarded);
        qDebug("after");
        QCOMPARE(beforeCapture, forwarded + QStringList { "after" });
    }

    void innerCaptureForwardsToTheOuterOne()
    {
        LogCapture outer(LogCapture::Forwarding::On);
        qDebug("one");
        {
            LogCapture inner(LogCapture::Forwarding::On);
            qDebug("two");
            QCOMPARE(inner.lines(), QStringList { "two" });
        }
        {
            // A capture made without an argument doesn't forward, so "three" stops here and is
            // absent from both the outer capture and beforeCapture.
            LogCapture quiet;
            qDebug("three");
        }
        qDebug("four");
        QCOMPARE(outer.lines(), QStringList({ "one", "two", "four" }));
        // "two" passes through both captures on its way down: inner records and forwards it, then
        // outer does the same.
        QCOMPARE(beforeCapture, QStringList({ "one", "two", "four" }));
    }

    // The newest lines that fit, in order, stamped, without command output.
    void timelineKeepsTheNewestTellingLines()
    {
        LogCapture log;
        qDebug("old line");
        qDebug("\"/sbin/ip\"  ===  \"stdout\"  ==>> [end]");
        qDebug("Route4Entry[isValid=true]");
        qDebug("split routes laid");
        qDebug(">STATE:1,CONNECTED,SUCCESS");
        // The two expected texts have 17 and 26 characters. With stamps of at least 9 each they
        // still fit in 70, but adding even the short "old line" would need 78 or more.
        const QStringList lines = log.timeline(70).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].endsWith("] split routes laid"), qPrintable(lines[0]));
        QVERIFY2(lines[1].endsWith("] >STATE:1,CONNECTED,SUCCESS"), qPrintable(lines[1]));
        QVERIFY(lines[0].startsWith("[   0.0"));
    }
};

KELVORAN_TEST_MAIN(TestLogCapture)
#include "tst_logcapture.moc"
