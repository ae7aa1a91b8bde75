// The one form that address comparisons use: a server listed as an
// IPv4-mapped IPv6 address is the IPv4 server the kernel routes to.

#include "TestMain.h"

#include "os/normalizedAddress.h"

#include <QTest>

class NormalizedAddressTest : public QObject {
    Q_OBJECT

private slots:
    // Each row feeds one run of forms(): the text to parse, then the exact text expected after
    // normalizing.
    void forms_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("normalized");

        QTest::newRow("IPv4") << "198.51.100.11"
                              << "198.51.100.11";
        QTest::newRow("mapped, dotted") << "::ffff:198.51.100.11"
                                        << "198.51.100.11";
        QTest::newRow("mapped, hexadecimal, upper case") << "0:0:0:0:0:FFFF:C633:640B"
                                                         << "198.51.100.11";
        // The address itself must not change here; only its text becomes lower case with the zeros
        // shortened.
        QTest::newRow("IPv6, long form") << "2001:DB8:0:0:0:0:0:0001"
                                         << "2001:db8::1";
        // Neither is an IPv4 host.
        QTest::newRow("compatible form stays IPv6") << "::198.51.100.11"
                                                    << "::198.51.100.11";
        QTest::newRow("unspecified stays IPv6") << "::"
                                                << "::";
        // A link-local address is ambiguous without its interface, so normalizing must not drop
        // the scope.
        QTest::newRow("scope stays") << "fe80::1%eth0"
                                     << "fe80::1%eth0";
    }

    void forms()
    {
        QFETCH(QString, given);
        QFETCH(QString, normalized);

        const QHostAddress address = normalizedAddress(QHostAddress(given));
        // The text pins the printed form, and the second comparison also checks that the address
        // objects are equal, protocol included.
        QCOMPARE(address.toString(), normalized);
        QCOMPARE(address, QHostAddress(normalized));
    }
};

KELVORAN_TEST_MAIN(NormalizedAddressTest)
#include "tst_normalizedaddress.moc"
