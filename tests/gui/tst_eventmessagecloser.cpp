/*
 * Checks the box builder and the closer together: a table row opens boxes under given ids, closes
 * some ids, and then compares the boxes still alive and the callbacks that ran. A box's text is
 * its place in the opening order, which keeps boxes under the same id apart. No event loop runs
 * between the steps, so deferred deletions are carried out by hand before the boxes are counted.
 */
#include "TestMain.h"

#include "gui/MessageBoxBuilder.h"
#include "gui/MessageBoxKelvoran.h"
#include "shell/EventMessageCloserImpl.h"

#include <QPointer>

// The window's table of open boxes, filled by the box builder as the window
// fills it: which boxes stay alive and shown, and which finish.
class TestEventMessageCloser : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        MessageBoxFactory::setInstance(QSharedPointer<MessageBoxKelvoran>::create());
    }

    void keepsAndClosesBoxesById_data()
    {
        QTest::addColumn<QList<quint64>>("opened"); // one box each, in this order
        QTest::addColumn<QList<quint64>>("closed");
        QTest::addColumn<QList<int>>("living"); // boxes (by place in opened) alive and shown
        QTest::addColumn<QList<int>>("finished"); // boxes whose finish ran, in order

        QTest::newRow("register") << QList<quint64> { 7 } << QList<quint64> {} << QList<int> { 0 }
                                  << QList<int> {};
        QTest::newRow("register the same id again, the first released unfinished")
            << QList<quint64> { 7, 7 } << QList<quint64> {} << QList<int> { 1 } << QList<int> {};
        QTest::newRow("close the box that replaced another")
            << QList<quint64> { 7, 7 } << QList<quint64> { 7 } << QList<int> {} << QList<int> { 1 };
        // Ids 7 and 8 sit at places 0 and 1, so closing 7 reports 0 as finished and leaves 1
        // alive.
        QTest::newRow("close a known id, the other stays") << QList<quint64> { 7,
            8 } << QList<quint64> { 7 } << QList<int> { 1 } << QList<int> { 0 };
        // Id 0 has to work like any other id.
        QTest::newRow("close a known id twice")
            << QList<quint64> { 0 } << QList<quint64> { 0, 0 } << QList<int> {} << QList<int> { 0 };
        QTest::newRow("close an unknown id")
            << QList<quint64> { 7 } << QList<quint64> { 9 } << QList<int> { 0 } << QList<int> {};
    }

    void keepsAndClosesBoxesById()
    {
        QFETCH(QList<quint64>, opened);
        QFETCH(QList<quint64>, closed);
        QFETCH(QList<int>, living);
        QFETCH(QList<int>, finished);

        auto closer = QSharedPointer<EventMessageCloserImpl>::create();
        QList<QPointer<QMessageBox>> boxes;
        QList<int> finishes;
        for (int i = 0; i < opened.size(); ++i) {
            const QString text = QString::number(i);
            // The callback notes the place i, not the id it is passed: with 7 opened twice and
            // then closed, only 1 may appear, as the first box was released without finishing.
            MessageBoxBuilder::openErrorBox(
                nullptr, text, {}, {}, false, opened[i],
                [&finishes, i](quint64, bool) { finishes << i; }, closer);
            boxes << boxOf(text);
            QVERIFY(boxes.last() && boxes.last()->isVisible());
        }
        for (quint64 id : closed)
            closer->closeMessageBox(id);
        // A box waiting for its deferred deletion would still keep its QPointer set and be counted
        // as alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QList<int> alive;
        for (int i = 0; i < boxes.size(); ++i) {
            if (boxes[i]) {
                QVERIFY2(boxes[i]->isVisible(), "a box kept alive but not shown");
                alive << i;
            }
        }
        QCOMPARE(alive, living);
        QCOMPARE(finishes, finished);

        // The boxes still open must go once the test gives up its reference to the closer, without
        // a further close by id.
        closer.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QPointer<QMessageBox> &box : boxes)
            QVERIFY(box.isNull());
    }

private:
    static QMessageBox *boxOf(const QString &text)
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (box && box->text() == text && box->isVisible())
                return box;
        }
        return nullptr;
    }
};

KELVORAN_TEST_MAIN(TestEventMessageCloser)
#include "tst_eventmessagecloser.moc"
