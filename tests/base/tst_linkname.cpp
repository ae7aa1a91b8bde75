#include "TestMain.h"

#include "base/isValidLinkName.h"

// The one check of a link name before it reaches ip, iptables or wg as root,
// or leaves the settings file. Each row below is one that the settings, ip,
// the firewall guards and the wg layer once judged differently.
class TestLinkName : public QObject {
    Q_OBJECT

private slots:
    void linkNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("tun device") << "tun0" << true;
        QTest::newRow("our WireGuard link") << "kelvoran-wg" << true;
        QTest::newRow("letters, digits, _ . -") << "wg_0.a-Z9" << true;
        QTest::newRow("fifteen bytes, the kernel's limit") << "abcdefghijklmno" << true;
        // Taken by the kernel and by every tool, and never passed through a shell.
        QTest::newRow("other punctuation") << "wg0;x@y" << true;
        QTest::newRow("UTF-8, fifteen bytes") << QString("wg-") + QString(6, QChar(0xe9)) << true;

        QTest::newRow("sixteen bytes") << "abcdefghijklmnop" << false;
        QTest::newRow("ten characters, seventeen bytes")
            << QString("wg-") + QString(7, QChar(0xe9)) << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("looks like an option") << "-j" << false;
        // iptables reads a trailing "+" as a wildcard: "+" alone is every link.
        QTest::newRow("wildcard alone") << "+" << false;
        QTest::newRow("wildcard suffix") << "tun+" << false;
        QTest::newRow("negation") << "!tun0" << false;
        QTest::newRow("alias colon") << "eth0:1" << false;
        QTest::newRow("slash") << "../eth0" << false;
        QTest::newRow("blank") << "tun 0" << false;
        QTest::newRow("tab") << "tun\t0" << false;
        QTest::newRow("trailing line feed") << "tun0\n" << false;
        QTest::newRow("line feed inside") << "wg0\neth0" << false;
        QTest::newRow("control character") << "wg\x01" << false;
        QTest::newRow("zero byte") << QString("wg") + QChar(0) << false;
    }

    void linkNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QCOMPARE(isValidLinkName(name), accepted);
    }
};

KELVORAN_TEST_MAIN(TestLinkName)
#include "tst_linkname.moc"
