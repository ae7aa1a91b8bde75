/*
 * Checks how message boxes get their title, icon, style sheet and type picture from a style
 * object, either the process-wide one or one built on the spot. The process-wide style is shared
 * state, so the fallback check has to come before the test that installs a style. The later tests
 * build their own style and box, and so depend on neither.
 */
#include "LogCapture.h"
#include "TestMain.h"

#include "gui/MessageBoxBasic.h"
#include "gui/MessageBoxFactory.h"
#include "gui/MessageBoxKelvoran.h"

#include <QMessageBox>

using kelvoran::test::LogCapture;

namespace {

// QImage equality also compares the pixel format, so both sides are brought to one format before
// their pixels are compared.
QImage comparable(const QPixmap &pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

class TestMessageBoxStyle : public QObject {
    Q_OBJECT

private slots:
    // Runs first: no style has been installed in this process yet.
    void withoutStyleFallsBackToBasicOnce()
    {
        QStringList recorded;
        MessageBoxFactory *first = nullptr;
        MessageBoxFactory *second = nullptr;
        {
            // Both lookups happen while the log is captured, so a second warning would make the
            // list longer than the single line expected.
            LogCapture log;
            first = MessageBoxFactory::instance();
            second = MessageBoxFactory::instance();
            recorded = log.lines();
        }
        QCOMPARE(recorded, QStringList { "Warning, MessageBoxStyle not set: use MessageBoxBasic" });
        QVERIFY(dynamic_cast<MessageBoxBasic *>(first));
        QCOMPARE(first, second);

        auto box = QSharedPointer<QMessageBox>::create();
        // The fallback must ignore both the sheet and type 4, a type for which the other style
        // sets a picture.
        first->setStyleSheet("QMessageBox { background-color: #22262f; }");
        first->decorate(box);
        first->setIcon(box, 4);
        QCOMPARE(box->windowTitle(), QString("MessageBox"));
        QVERIFY(box->styleSheet().isEmpty());
        QVERIFY(box->iconPixmap().isNull());
    }

    void installedStyleReplacesThePreviousOne()
    {
        auto style = QSharedPointer<MessageBoxKelvoran>::create();
        MessageBoxFactory::setInstance(style);
        QCOMPARE(MessageBoxFactory::instance(), style.data());
    }

    void productStyleDecorates()
    {
        MessageBoxKelvoran style;
        auto box = QSharedPointer<QMessageBox>::create();
        // A sheet set beforehand shows that decorating replaces it, even with an empty one.
        box->setStyleSheet("QLabel { color: red; }");
        style.decorate(box);
        QCOMPARE(box->windowTitle(), QString("Kelvoran"));
        QVERIFY(box->styleSheet().isEmpty()); // no theme sheet written yet
        QVERIFY(!box->windowIcon().isNull());
        QCOMPARE(comparable(box->windowIcon().pixmap(128)),
            comparable(QPixmap(":/images/kelvoran.png")));

        style.setStyleSheet("QMessageBox { background-color: #0c0e27; }");
        style.decorate(box);
        QCOMPARE(box->styleSheet(), QString("QMessageBox { background-color: #0c0e27; }"));
    }

    void productStyleSetsTheTypePicture_data()
    {
        QTest::addColumn<int>("iconType");
        QTest::addColumn<QString>("resource");
        QTest::newRow("0: none") << 0 << QString();
        QTest::newRow("1: information") << 1 << ":/faicons/information-button-white-background.png";
        QTest::newRow("2: question")
            << 2 << ":/faicons/question-mark-on-a-circular-white-background.png";
        QTest::newRow("3: warning, from a picture that is not square")
            << 3 << ":/faicons/warning-sign-on-a-triangular-background-orange.png";
        QTest::newRow("4: critical")
            << 4 << ":/faicons/minus-sign-inside-a-black-circle-red-and-white.png";
        // 5 and -1 lie just outside the known types and must leave the box without a picture, as 0
        // does.
        QTest::newRow("5: none") << 5 << QString();
        QTest::newRow("-1: none") << -1 << QString();
    }

    void productStyleSetsTheTypePicture()
    {
        QFETCH(int, iconType);
        QFETCH(QString, resource);
        MessageBoxKelvoran style;
        auto box = QSharedPointer<QMessageBox>::create();
        style.setIcon(box, iconType);
        if (resource.isEmpty()) {
            QVERIFY(box->iconPixmap().isNull());
            return;
        }
        const QPixmap original(resource);
        QVERIFY(!original.isNull());
        // A source already 30x30 would pass the checks below without any scaling.
        QVERIFY(original.size() != QSize(30, 30));
        QCOMPARE(box->iconPixmap().size(), QSize(30, 30));
        // The aspect ratio is dropped: a 60x40 source becomes 30x30, where keeping it would give
        // 30x20.
        QCOMPARE(comparable(box->iconPixmap()),
            comparable(original.scaled(30, 30, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    }
};

KELVORAN_TEST_MAIN(TestMessageBoxStyle)
#include "tst_messageboxstyle.moc"
