/*
 * Checks how an IPv4 address is graded and reshaped while it is being entered, first on a bare
 * IpAddressValidator and then through an IpAddressEdit that receives simulated key presses. The
 * tables supply text or keys, and the tests compare the returned state, the rewritten text and the
 * cursor. The validator remembers something from one validate() call to the next, so tests that
 * reuse an instance depend on the order of their calls, while the grading table uses a fresh one
 * per row. The last test covers the editor's fixed set-up and its size hint.
 */
#include "TestMain.h"

#include "dialogs/IpAddressEdit.h"
#include "dialogs/IpAddressValidator.h"

#include <QFontMetrics>

// The address editor's validator as pure logic, and as the line edit applies
// it to keystrokes.
class TestIpAddressValidator : public QObject {
    Q_OBJECT

private slots:
    void grades_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("shaped");
        const int invalid = QValidator::Invalid;
        const int intermediate = QValidator::Intermediate;
        const int acceptable = QValidator::Acceptable;
        QTest::newRow("empty") << "" << intermediate << "";
        QTest::newRow("one group") << "10" << intermediate << "10";
        // The third digit closes a group that is not the last, so the text grows from 3 to 4
        // characters and the cursor has to move with it.
        QTest::newRow("third digit adds the dot") << "192" << intermediate << "192.";
        QTest::newRow("third digit of the third group")
            << "10.1.100" << intermediate << "10.1.100.";
        // The fourth group is the last one. A dot added here would give the kind of text that the
        // row "dot after the fourth group" wants refused.
        QTest::newRow("no dot after the fourth group")
            << "10.1.1.100" << acceptable << "10.1.1.100";
        // A doubled dot is repaired instead of refused: four characters go in, three come out, and
        // the state stays Intermediate.
        QTest::newRow("second dot dropped") << "10.." << intermediate << "10.";
        QTest::newRow("single zero") << "0" << invalid << "0";
        QTest::newRow("two zeros and a dot") << "00." << invalid << "00.";
        QTest::newRow("zeros in groups") << "0.00.0" << invalid << "0.00.0";
        QTest::newRow("all zeros") << "0.0.0.0" << invalid << "0.0.0.0";
        QTest::newRow("broadcast") << "255.255.255.255" << invalid << "255.255.255.255";
        QTest::newRow("private address") << "10.0.0.1" << acceptable << "10.0.0.1";
        QTest::newRow("below broadcast") << "255.255.255.254" << acceptable << "255.255.255.254";
        QTest::newRow("documentation address") << "203.0.113.7" << acceptable << "203.0.113.7";
        QTest::newRow("dot after the fourth group") << "10.0.0.1." << invalid << "10.0.0.1.";
        QTest::newRow("four digits in a group") << "1921.1.1.1" << invalid << "1921.1.1.1";
        QTest::newRow("five groups") << "1.2.3.4.5" << invalid << "1.2.3.4.5";
        QTest::newRow("blank") << "10.0 .1" << invalid << "10.0 .1";
        QTest::newRow("letters") << "10.0.0.a" << invalid << "10.0.0.a";
        QTest::newRow("host name") << "proxy.example" << invalid << "proxy.example";
        // Intermediate lets the line edit keep the text while the user corrects it, yet it does
        // not count as acceptable input.
        QTest::newRow("group above 255") << "10.0.0.256" << intermediate << "10.0.0.256";
        // Other readers take a leading zero as octal, and none of these
        // compare equal to the full form of the address they name.
        QTest::newRow("leading zero later") << "192.0.2.01" << intermediate << "192.0.2.01";
        QTest::newRow("leading zero inside") << "192.0.02.5" << intermediate << "192.0.02.5";
        QTest::newRow("leading zero first") << "010.1.1.1" << intermediate << "010.1.1.1";
        QTest::newRow("two leading zeros") << "192.0.2.001" << intermediate << "192.0.2.001";
        QTest::newRow("shorthand of two groups") << "10.1" << intermediate << "10.1";
        QTest::newRow("shorthand of three groups") << "10.1.1" << intermediate << "10.1.1";
        QTest::newRow("decimal") << "3232235777" << invalid << "3232235777";
        QTest::newRow("hexadecimal") << "0xc0a80105" << invalid << "0xc0a80105";
        QTest::newRow("hexadecimal group") << "0x7f.0.0.1" << invalid << "0x7f.0.0.1";
    }

    void grades()
    {
        QFETCH(QString, input);
        QFETCH(int, state);
        QFETCH(QString, shaped);
        IpAddressValidator validator;
        // validate() takes both arguments by reference, so input holds the shaped text afterwards.
        // The cursor starts behind the last character, as after typing, and must end there too: 3
        // becomes 4 for 192, and 4 becomes 3 for a doubled dot after 10.
        int position = input.size();
        QCOMPARE(int(validator.validate(input, position)), state);
        QCOMPARE(input, shaped);
        QCOMPARE(position, shaped.size());
    }

    // The dot comes only when the text grew since the previous call, also
    // when that call was refused.
    void automaticDotFollowsThePreviousCall_data()
    {
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("last");
        QTest::newRow("growing") << QStringList { "1", "12", "123" } << "123.";
        // Length 4 is followed by length 3, so the text shrank and 123 gets no dot.
        QTest::newRow("same length as before") << QStringList { "1234", "123" } << "123";
        // The refused 12a still counts with its 3 characters, so 123 is not longer than the
        // previous call and stays without a dot.
        QTest::newRow("after a refused keystroke") << QStringList { "12", "12a", "123" } << "123";
        QTest::newRow("refused, then longer") << QStringList { "1a", "123" } << "123.";
    }

    void automaticDotFollowsThePreviousCall()
    {
        QFETCH(QStringList, calls);
        QFETCH(QString, last);
        IpAddressValidator validator;
        QString text;
        // Each entry is copied because validate() may rewrite it. The shaped result is not fed
        // into the next call; only the validator's own memory links the calls.
        for (QString call : calls) {
            int position = call.size();
            validator.validate(call, position);
            text = call;
        }
        QCOMPARE(text, last);
    }

    void cursorInsideStaysPut()
    {
        IpAddressValidator validator;
        QString text = "192";
        // With the cursor behind the first digit, the dot is still appended at the end, and the
        // cursor must not be dragged along.
        int position = 1;
        validator.validate(text, position);
        QCOMPARE(text, QString("192."));
        QCOMPARE(position, 1);
    }

    // Keystrokes as the line edit applies them: refused ones change nothing.
    void typing_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("backspaces");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cursor");
        QTest::newRow("1, 9, 2") << "192" << 0 << "192." << 4;
        // The dot arrives together with the 2, so the fourth key already lands behind it.
        QTest::newRow("fourth digit starts the second group") << "1921" << 0 << "192.1" << 5;
        // Removing the dot leaves 192, which would earn a dot again if the validator did not see
        // that the text got shorter. The dot could then never be deleted.
        QTest::newRow("backspace over the dot") << "192" << 1 << "192" << 3;
        QTest::newRow("backspace twice") << "192" << 2 << "19" << 2;
        QTest::newRow("whole address") << "2030.1137" << 0 << "203.0.113.7" << 11;
        QTest::newRow("dots typed by hand") << "10.0.0.1" << 0 << "10.0.0.1" << 8;
        QTest::newRow("second dot dropped") << "10.." << 0 << "10." << 3;
        QTest::newRow("leading zero refused") << "0" << 0 << "" << 0;
        QTest::newRow("letters refused") << "1a2b" << 0 << "12" << 2;
        // Twelve digits and three automatic dots fill the 15 characters, so the last four keys
        // change nothing.
        QTest::newRow("at most 15 characters")
            << "1921681001001234" << 0 << "192.168.100.100" << 15;
    }

    void typing()
    {
        QFETCH(QString, keys);
        QFETCH(int, backspaces);
        QFETCH(QString, text);
        QFETCH(int, cursor);
        IpAddressEdit edit;
        QTest::keyClicks(&edit, keys);
        for (int i = 0; i < backspaces; ++i)
            QTest::keyClick(&edit, Qt::Key_Backspace);
        QCOMPARE(edit.text(), text);
        QCOMPARE(edit.cursorPosition(), cursor);
    }

    void editorSetUp()
    {
        IpAddressEdit edit;
        QCOMPARE(edit.placeholderText(), QString("IP Address"));
        QCOMPARE(edit.maxLength(), 15);
        QCOMPARE(edit.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(edit.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        // validator() returns a pointer to const, and the cast serves only the type check. The
        // parent checked next ties the validator's lifetime to the editor.
        QVERIFY(qobject_cast<IpAddressValidator *>(const_cast<QValidator *>(edit.validator())));
        QCOMPARE(edit.validator()->parent(), &edit);

        const QFontMetrics metrics(edit.font());
        // U+2007 is a space as wide as a digit, so the hint leaves room for the longest address
        // and one digit on either side. The later comparison with the bare address proves that the
        // spaces really add width in this font.
        const int widest = metrics.boundingRect("\u2007255.255.255.255\u2007").width();
        QCOMPARE(edit.sizeHint().width(), widest);
        QVERIFY(widest > metrics.boundingRect("255.255.255.255").width());
        QCOMPARE(edit.sizeHint().height(), QLineEdit().sizeHint().height());
    }
};

KELVORAN_TEST_MAIN(TestIpAddressValidator)
#include "tst_ipaddressvalidator.moc"
