#include "TestMain.h"
#include "messaging/TcpListenerTable.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Which rows of the kernel's socket tables count as a listener for a
// connection to 127.0.0.1:47301 (port 0xB8C5).
class TestTcpListenerTable : public QObject {
    Q_OBJECT

private slots:
    void ownersFor_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QList<uid_t>>("owners");

        // The columns after the state; 1001 is the uid, the owner expected whenever a row matches.
        const QByteArray rest = " 00000000:00000000 00:00000000 00000000  1001        0 4242 1";
        QTest::newRow("bound to the address")
            << "tcp"
            << "0: 0100007F:B8C5 00000000:0000 0A" + rest << QList<uid_t> { 1001 };
        QTest::newRow("IPv4 wildcard")
            << "tcp"
            << "0: 00000000:B8C5 00000000:0000 0A" + rest << QList<uid_t> { 1001 };
        QTest::newRow("IPv6 wildcard, which takes IPv4 too")
            << "tcp6"
            << "0: 00000000000000000000000000000000:B8C5 00000000000000000000000000000000:0000 0A"
                + rest
            << QList<uid_t> { 1001 };
        QTest::newRow("IPv4-mapped address")
            << "tcp6"
            << "0: 0000000000000000FFFF00000100007F:B8C5 00000000000000000000000000000000:0000 0A"
                + rest
            << QList<uid_t> { 1001 };
        // 0200007F is 127.0.0.2.
        QTest::newRow("another loopback address")
            << "tcp"
            << "0: 0200007F:B8C5 00000000:0000 0A" + rest << QList<uid_t>();
        QTest::newRow("another port")
            << "tcp"
            << "0: 0100007F:B8C6 00000000:0000 0A" + rest << QList<uid_t>();
        QTest::newRow("a connection, not a listener")
            << "tcp"
            << "0: 0100007F:B8C5 0100007F:9C40 01" + rest << QList<uid_t>();
        // Ends before the uid column, so no owner can be read.
        QTest::newRow("cut short")
            << "tcp" << QByteArray("0: 0100007F:B8C5 00000000:0000 0A") << QList<uid_t>();
    }

    void ownersFor()
    {
        QFETCH(QString, table);
        QFETCH(QByteArray, row);
        QFETCH(QList<uid_t>, owners);

        // Holds only the table under test, so the lookup must also cope with the other one being
        // absent.
        QTemporaryDir tables;
        QFile file(tables.filePath(table));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   "
                   "uid  timeout inode\n   "
            + row + "\n");
        // Flushes the buffered text to disk before the lookup reads it.
        file.close();
        QCOMPARE(TcpListenerTable(tables.path()).ownersFor(QHostAddress::LocalHost, 47301), owners);
    }
};

KELVORAN_TEST_MAIN(TestTcpListenerTable)
#include "tst_tcplistenertable.moc"
