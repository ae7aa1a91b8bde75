/*
 * Checks small widgets, the icon font and a message box's check box in windows shown on an X
 * server. Pointer input goes through XDriver, and results are read from signals, widget state and
 * pixels grabbed off the screen. Input and painting arrive asynchronously, so a test waits for its
 * window to be exposed, acts, and then polls with the QTRY macros. Some tests place a second
 * widget beside the one under test as a control.
 */
#include "LogCapture.h"
#include "ScreenGrab.h"
#include "TestMain.h"
#include "TestTime.h"
#include "XDriver.h"

#include "gui/ClickableLabel.h"
#include "gui/GrayBackgroundWidget.h"
#include "gui/IconFontLoader.h"
#include "gui/MessageBoxBuilder.h"
#include "gui/MessageBoxKelvoran.h"
#include "gui/MouseEventBlockingWidget.h"
#include "gui/NullEventMessageCloser.h"
#include "gui/StyleSheetPushButton.h"
#include "settings/GuiSettings.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyleOptionButton>

using kelvoran::test::LogCapture;
using kelvoran::test::ScreenGrab;
using kelvoran::test::XDriver;

namespace {

// Records which mouse events reach it.
class RecordingParent : public QWidget {
public:
    // One entry per event, in order of arrival. Qt offers a mouse event to the parent only when
    // the child ignores it, so an entry for a point on a child means that the child let it
    // through.
    QStringList seen;

protected:
    void mousePressEvent(QMouseEvent *) override { seen << "press"; }
    void mouseReleaseEvent(QMouseEvent *) override { seen << "release"; }
    void mouseMoveEvent(QMouseEvent *) override { seen << "move"; }
    void wheelEvent(QWheelEvent *) override { seen << "wheel"; }
};

// A widget subclass without its own painting: style sheets do not reach it.
class PlainSubclass : public QWidget {
    Q_OBJECT
};

// Reads one pixel of a widget as the screen shows it; the point is in the widget's own
// coordinates. A failed grab gives an invalid colour, which equals no named colour, so a polling
// comparison goes on trying.
QColor grabbedColour(const QWidget *widget, const QPoint &at)
{
    // The top-level window is grabbed because calling winId() on a child would turn that child
    // into a native window.
    const QImage image = ScreenGrab::window(widget->window()->winId());
    const QPoint inWindow = widget->mapTo(widget->window(), at);
    return image.isNull() ? QColor() : QColor(image.pixel(inWindow));
}

} // namespace

// QtTest runs the private slots in declaration order. A slot ending in _data fills the table for
// the test of the same name, which then runs once per row; QFETCH must use the column's name and
// type.
class TestWidgets : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failure here keeps QtTest from running the other tests.
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        MessageBoxFactory::setInstance(QSharedPointer<MessageBoxKelvoran>::create());
    }

    void blockingWidgetPassesMouseEventsOnlyWhenNotBlocking_data()
    {
        QTest::addColumn<bool>("blocking");
        QTest::addColumn<QStringList>("parentSees");
        QTest::newRow("blocking") << true << QStringList();
        // In alphabetical order, because the test sorts what the parent saw before comparing.
        QTest::newRow("passing") << false << QStringList { "move", "press", "release", "wheel" };
    }

    void blockingWidgetPassesMouseEventsOnlyWhenNotBlocking()
    {
        QFETCH(bool, blocking);
        QFETCH(QStringList, parentSees);
        RecordingParent parent;
        // Tracking is needed on the parent and on the blocker: Qt discards moves without a pressed
        // button for a widget that lacks it.
        parent.setMouseTracking(true);
        auto *layout = new QHBoxLayout(&parent);
        auto *blocker = new MouseEventBlockingWidget(&parent);
        QVERIFY(blocker->isBlocking()); // from the start
        blocker->setBlocking(blocking);
        blocker->setMouseTracking(true);
        // Keeps the later move inside the blocker: at 120 by 120 the centre is (60, 60), and 10
        // further each way is (70, 70).
        blocker->setMinimumSize(120, 120);
        layout->addWidget(blocker);
        // Clicked last: once it has its click, every earlier event was handled.
        auto *sentinel = new QPushButton("sentinel", &parent);
        layout->addWidget(sentinel);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent, kelvoran::test::scaled(5000)));

        const QPoint centre = XDriver::globalCentre(blocker);
        QVERIFY(XDriver::clickAt(centre));
        QVERIFY(XDriver::moveTo(centre + QPoint(10, 10)));
        QVERIFY(XDriver::wheelAt(centre, true));
        QSignalSpy sentinelClicked(sentinel, &QPushButton::clicked);
        QVERIFY(XDriver::click(sentinel));
        // The blocking row expects an empty list, which would also match if it were read before
        // the events came in. The button accepts its own press and release, so they add nothing to
        // the list.
        QTRY_COMPARE(sentinelClicked.count(), 1);
        // Moves come before and between the others: each kind counts once.
        parent.seen.removeDuplicates();
        parent.seen.sort();
        QCOMPARE(parent.seen, parentSees);
    }

    void clickableLabelReportsClicksAndShowsMarkupAsText()
    {
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        auto *label = new ClickableLabel(&window);
        label->setText("<b>bold</b>");
        layout->addWidget(label);
        // Two references for the size: this one keeps the automatic format and renders the tags as
        // bold, the other lays them out as characters. The label must match the second and differ
        // from the first.
        QLabel rich("<b>bold</b>");
        QLabel plain("<b>bold</b>");
        plain.setTextFormat(Qt::PlainText);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->sizeHint(), plain.sizeHint());
        QVERIFY(label->sizeHint() != rich.sizeHint());

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, kelvoran::test::scaled(5000)));
        QSignalSpy clicked(label, &ClickableLabel::clicked);
        QVERIFY(XDriver::click(label));
        QTRY_COMPARE(clicked.count(), 1);
        QImage image;
        KELVORAN_GRAB_WINDOW(image, window.winId(), "plain", "clicked");
    }

    void grayBackgroundWidgetPaintsItsStyleSheetBackground()
    {
        QWidget window;
        // Both ids share one rule, so a difference in colour can only come from how the widgets
        // paint.
        window.setStyleSheet("#gray, #plain { background-color: #808080; }");
        auto *layout = new QHBoxLayout(&window);
        auto *gray = new GrayBackgroundWidget(&window);
        // Created without a parent; addWidget() hands it to the window, which then deletes it.
        auto *plain = new PlainSubclass;
        gray->setObjectName("gray");
        plain->setObjectName("plain");
        for (QWidget *widget : { static_cast<QWidget *>(gray), static_cast<QWidget *>(plain) }) {
            widget->setMinimumSize(80, 80);
            layout->addWidget(widget);
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, kelvoran::test::scaled(5000)));
        // Polled, since an exposed window may not have its contents on the screen yet.
        QTRY_COMPARE(grabbedColour(gray, gray->rect().center()), QColor("#808080"));
        // The control: without the widget's painting the sheet is not drawn.
        QVERIFY(grabbedColour(plain, plain->rect().center()) != QColor("#808080"));
        QImage image;
        KELVORAN_GRAB_WINDOW(image, window.winId(), "plain", "styled");
    }

    void styleSheetPushButtonIsStyledByItsClassName()
    {
        QWidget window;
        // A type selector matches the class name in the meta-object, so the ordinary button is
        // left out. Without a border the background reaches the edges.
        window.setStyleSheet("StyleSheetPushButton { background-color: #c03030; border: none; }");
        auto *layout = new QHBoxLayout(&window);
        auto *styled = new StyleSheetPushButton("Styled", &window);
        auto *ordinary = new QPushButton("Ordinary", &window);
        layout->addWidget(styled);
        layout->addWidget(ordinary);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, kelvoran::test::scaled(5000)));
        // A point near the corner keeps clear of the centred caption.
        QTRY_COMPARE(grabbedColour(styled, QPoint(3, 3)), QColor("#c03030"));
        QVERIFY(grabbedColour(ordinary, QPoint(3, 3)) != QColor("#c03030"));
        QSignalSpy clicked(styled, &QPushButton::clicked);
        QVERIFY(XDriver::click(styled));
        QTRY_COMPARE(clicked.count(), 1);
        QImage image;
        KELVORAN_GRAB_WINDOW(image, window.winId(), "plain", "styled");
    }

    void iconFontDrawsTheScreensGlyphs_data()
    {
        QTest::addColumn<uint>("glyph");
        // The u suffix matters: QtTest checks a value's type against the column's, and a plain
        // literal would be an int.
        QTest::newRow("spinner") << 0xf110u;
        QTest::newRow("check circle") << 0xf058u;
        QTest::newRow("exclamation circle") << 0xf06au;
        QTest::newRow("check") << 0xf00cu;
    }

    void iconFontDrawsTheScreensGlyphs()
    {
        QFETCH(uint, glyph);
        {
            // Both loaders are gone at the end of this block, so the checks below also require the
            // font to outlive them.
            const IconFontLoader first;
            const IconFontLoader second; // no harm in loading twice
        }
        QCOMPARE(QFontDatabase().families().count("FontAwesome"), 1);
        QFont font("FontAwesome", 32);
        // QFontInfo names the font really chosen, which would show a substitution.
        QCOMPARE(QFontInfo(font).family(), QString("FontAwesome"));
        QVERIFY(QFontMetrics(font).inFontUcs4(glyph));

        QLabel label(QString::fromUcs4(&glyph, 1));
        label.setFont(font);
        // Fixed black on white, so that the count of dark pixels does not depend on the desktop's
        // colours.
        label.setStyleSheet("QLabel { background-color: #ffffff; color: #000000; }");
        label.setAlignment(Qt::AlignCenter);
        label.resize(80, 80);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label, kelvoran::test::scaled(5000)));
        QImage image;
        KELVORAN_GRAB_WINDOW(image, label.winId(), "plain", "glyph");
        int dark = 0;
        // Counts pixels darker than mid-grey; of the 80 by 80 = 6400 in the label, more than 100
        // must be dark.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 128;
        // A glyph covers part of the square, an empty box or a blank far less.
        QVERIFY2(dark > 100, qPrintable(QString::number(dark)));
    }

    void boxCheckBoxDrawsItsIndicator_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("themeName");
        QTest::addColumn<bool>("withParent");
        QTest::newRow("classic box of a window") << 1 << "classic" << true;
        QTest::newRow("classic free-standing box") << 1 << "classic" << false;
        QTest::newRow("modern box") << 2 << "modern" << true;
    }

    void boxCheckBoxDrawsItsIndicator()
    {
        QFETCH(int, theme);
        QFETCH(QString, themeName);
        QFETCH(bool, withParent);
        // Set before the box is built, so that the box is created under this theme.
        GuiSettings().setShowTheme(theme);
        // Capturing starts before the box exists, so that messages from its creation and first
        // painting are included in the check at the end.
        LogCapture log(LogCapture::Forwarding::On);
        // Declared before the box, so it is still alive when the box's pointer is released.
        QWidget parent;
        const auto box
            = MessageBoxBuilder::createMessageBoxWithCheckBox(withParent ? &parent : nullptr,
                "Connection failed", "Do not show again", QMessageBox::Ok, 1, {}, {},
                QMessageBox::Ok, 0, QSharedPointer<NullEventMessageCloser>::create());
        box->setWindowModality(Qt::NonModal);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.data(), kelvoran::test::scaled(5000)));
        QCheckBox *checkBox = box->checkBox();

        // Our drawings: a white frame, and a tick through (5, 8) when checked;
        // the style's own indicator would be filled.
        QStyleOptionButton option;
        option.initFrom(checkBox);
        // The style gives the rectangle in the check box's coordinates; it is mapped to the box
        // below because the grabs show the whole box.
        const QRect indicatorRect
            = checkBox->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, checkBox);
        QCOMPARE(indicatorRect.size(), QSize(13, 13));
        const QPoint origin = checkBox->mapTo(box.data(), indicatorRect.topLeft());
        // Coordinates count from the indicator's top left corner: in a 13 by 13 square, (0, 6) is
        // the middle of the left edge.
        const auto pixel = [&](const QImage &image, int x, int y) {
            return QColor(image.pixel(origin + QPoint(x, y)));
        };
        const QColor background = theme == 1 ? QColor("#22262f") : QColor("#0c0e27");
        QImage image;
        KELVORAN_GRAB_WINDOW(image, box->winId(), themeName, "unchecked");
        QCOMPARE(pixel(image, 0, 6), QColor(Qt::white));
        // Unchecked, the place where the tick will pass must show the box's own background.
        QCOMPARE(pixel(image, 5, 8), background);

        QVERIFY(XDriver::click(checkBox));
        QTRY_VERIFY(checkBox->isChecked());
        // The checked state changes before the repaint reaches the screen, so the pixel is polled
        // before the picture is taken.
        QTRY_COMPARE(pixel(ScreenGrab::window(box->winId()), 5, 8), QColor(Qt::white));
        KELVORAN_GRAB_WINDOW(image, box->winId(), themeName, "checked");
        QCOMPARE(pixel(image, 0, 6), QColor(Qt::white));
        QVERIFY2(!log.text().contains("Could not create pixmap"), qPrintable(log.text()));
        box->close();
    }
};

// The .moc included below holds the meta-object code of the Q_OBJECT classes declared in this
// source; it has to come after them.
KELVORAN_TEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
