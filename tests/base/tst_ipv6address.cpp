/*
 * Feeds isIpv6Address() a table of texts and compares its verdict with the one in the row. The
 * accepted rows cover the text forms; many of the refused ones are a valid address with something
 * added, so a check that stops at the first good match would fail here.
 */
#include "TestMain.h"

#include "base/isIpv6Address.h"

// The one IPv6 check of a text that root writes into a file or passes to a
// tool: the address alone, in any of its text forms, and nothing around it.
class TestIpv6Address : public QObject {
    Q_OBJECT

private slots:
    void ipv6Addresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("compressed") << "2001:db8::53" << true;
        QTest::newRow("full, upper case") << "2001:0DB8:0000:0000:0000:0000:0000:0053" << true;
        QTest::newRow("unspecified") << "::" << true;
        QTest::newRow("loopback") << "::1" << true;
        QTest::newRow("mapped IPv4") << "::ffff:192.0.2.1" << true;
        // 45 characters, the most a text form can take: six groups of four with their colons make
        // 30, the dotted IPv4 part 15.
        QTest::newRow("longest form") << "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255" << true;

        QTest::newRow("empty") << "" << false;
        QTest::newRow("IPv4") << "192.0.2.1" << false;
        QTest::newRow("host name") << "dns.example" << false;
        QTest::newRow("two double colons") << "2001::db8::1" << false;
        QTest::newRow("nine groups") << "1:2:3:4:5:6:7:8:9" << false;
        QTest::newRow("group of five digits") << "2001:db8::12345" << false;
        QTest::newRow("scope id") << "fe80::1%eth0" << false;
        QTest::newRow("brackets") << "[2001:db8::53]" << false;
        QTest::newRow("leading blank") << " 2001:db8::53" << false;
        QTest::newRow("trailing line feed") << "2001:db8::53\n" << false;
        QTest::newRow("second line") << "2001:db8::53\nnameserver 192.0.2.66" << false;
        // Joined from QString and QChar because a plain literal would end at the zero; a parser
        // given the text as a C string would see just the valid address.
        QTest::newRow("zero byte, then more") << QString("2001:db8::53") + QChar(0) + "1" << false;
        QTest::newRow("shell command") << "2001:db8::53;reboot" << false;
        QTest::newRow("leading dash") << "-2001:db8::53" << false;
        QTest::newRow("over-long") << "2001:db8::" + QString(300, QLatin1Char('0')) << false;
        // A digit to QChar::isDigit(), yet not a hexadecimal digit of an address.
        QTest::newRow("Arabic-Indic digit") << QString("2001:db8::") + QChar(0x0663) << false;
    }

    void ipv6Addresses()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(isIpv6Address(text), accepted);
    }
};

KELVORAN_TEST_MAIN(TestIpv6Address)
#include "tst_ipv6address.moc"
