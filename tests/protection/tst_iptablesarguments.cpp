#include "TestMain.h"

#include "protection/IpTablesArguments.h"

// What may reach iptables, run as root, from a server address that came from
// a configuration or a server's reply.
class TestIpTablesArguments : public QObject {
    Q_OBJECT

private slots:
    void hostAddresses_data()
    {
        QTest::addColumn<QString>("text");
        // What goes on the command line; empty when no host rule may be made.
        QTest::addColumn<QString>("argument");

        QTest::newRow("IPv4") << "203.0.113.5"
                              << "203.0.113.5";
        QTest::newRow("IPv6 in its normal form") << "2001:DB8:0:0::5"
                                                 << "2001:db8::5";
        // iptables would look a name up through DNS, at the moment of the rule.
        QTest::newRow("host name") << "vpn.example.com"
                                   << "";
        QTest::newRow("network with a prefix") << "203.0.113.0/24"
                                               << "";
        QTest::newRow("address with an option after it") << "203.0.113.5 -j ACCEPT"
                                                         << "";
        QTest::newRow("scoped IPv6") << "fe80::1%eth0"
                                     << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void hostAddresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, argument);
        const QHostAddress address = IpTablesArguments::hostAddress(text);
        QCOMPARE(address.isNull() ? QString() : address.toString(), argument);
    }
};

KELVORAN_TEST_MAIN(TestIpTablesArguments)
#include "tst_iptablesarguments.moc"
