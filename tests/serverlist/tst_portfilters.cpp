/*
 * Checks the port and protocol filters that narrow a list of OpenVPN options, and the choices
 * offered for them. Raw values first pass through checkedPort() or normalizedProtocol(), which
 * reject or correct them and return a filter; that filter then removes the options that do not
 * match from a list in place. Other tests derive the available choices from a list of options,
 * with "Any" at the front, and store filters in a QVariant and take them out again. Options are
 * built by a small helper, and results are turned into string lists to make them easy to compare.
 */
#include "LogCapture.h"
#include "TestMain.h"
#include "serverlist/ServerSitePortFilter.h"
#include "serverlist/ServerSiteProtocolFilter.h"

#include <QSet>
#include <QVariant>

using kelvoran::test::LogCapture;

namespace {

// Protocol and port are what the filters look at; the remaining fields are fixed. The cipher is
// free text here, so a test can use it as a label to tell options apart.
OpenVpnConfigCipher option(const QString &protocol, int port, const QString &cipher = "AES-128-GCM")
{
    return OpenVpnConfigCipher(cipher, protocol, port, QStringLiteral("SHA256"), QString(),
        QString(), false, QString(), QString(), 0, false);
}

// Goes through portToString(), so the filter without a restriction shows up as "Any".
QStringList portTexts(const QList<ServerSitePortFilter> &filters)
{
    QStringList texts;
    for (const ServerSitePortFilter &filter : filters)
        texts.append(portToString(filter));
    return texts;
}

QStringList protocolTexts(const QList<ServerSiteProtocolFilter> &filters)
{
    QStringList texts;
    for (const ServerSiteProtocolFilter &filter : filters)
        texts.append(protocolOrAny(filter));
    return texts;
}

// Reads back the labels given to option(), which shows both which options are left and in what
// order.
QStringList ciphersOf(const QList<OpenVpnConfigCipher> &options)
{
    QStringList ciphers;
    for (const OpenVpnConfigCipher &each : options)
        ciphers.append(each.cipher());
    return ciphers;
}

} // namespace

// Some slots bear the name of the free function they test. Inside the class that name finds the
// slot, so the calls to the free function need the leading "::".
class TestPortFilters : public QObject {
    Q_OBJECT

private slots:
    void checkedPort_data();
    void checkedPort();
    void portChoicesAreDistinctAndAscending();
    void protocolChoices_data();
    void protocolChoices();
    void normalizedProtocol_data();
    void normalizedProtocol();
    void filtersKeepMatchingOptionsInOrder();
    void protocolMatchIsExact();
    void filtersTravelInsideQVariant();
};

// A row has either a text, when the port is accepted, or an error, when it is rejected; the other
// column is empty. Zero is accepted and stands for no restriction.
void TestPortFilters::checkedPort_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");

    QTest::newRow("any") << qint64(0) << "Any"
                         << "";
    QTest::newRow("lowest") << qint64(1) << "1"
                            << "";
    QTest::newRow("highest") << qint64(65535) << "65535"
                             << "";
    QTest::newRow("one above") << qint64(65536) << ""
                               << "Wrong port detected: 65536";
    // A negative stored port arrives as a huge unsigned one and must not pass.
    QTest::newRow("negative") << qint64(-1) << ""
                              << "Wrong port detected: 4294967295";
}

void TestPortFilters::checkedPort()
{
    QFETCH(qint64, value);
    QFETCH(QString, text);
    QFETCH(QString, error);

    try {
        // The cast turns -1 into 4294967295, which is the number the error message then names.
        // 65536 fits into unsigned and reaches the check unchanged.
        const ServerSitePortFilter filter = ::checkedPort(static_cast<unsigned>(value));
        QVERIFY2(error.isEmpty(), "accepted a port out of range");
        QCOMPARE(portToString(filter), text);
        QCOMPARE(filter.isAny(), value == 0);
    } catch (const ServerSitePortFilterException &exception) {
        // A rejected port has to bring the expected message. If a valid port throws, this fails
        // too, as its row expects an empty error.
        QCOMPARE(exception.message(), error);
    }
}

void TestPortFilters::portChoicesAreDistinctAndAscending()
{
    const QList<OpenVpnConfigCipher> options { option("UDP", 443), option("UDP", 1194),
        option("TCP", 443), option("TCP", 80) };
    // Port 443 occurs with both protocols but is offered once. The order is numeric: as text,
    // "1194" would come before "443".
    QCOMPARE(portTexts(availablePortFilters(options)), QStringList({ "Any", "80", "443", "1194" }));
    // Without options there is still one choice, so a caller has something to show.
    QCOMPARE(portTexts(availablePortFilters({})), QStringList { "Any" });
}

void TestPortFilters::protocolChoices_data()
{
    QTest::addColumn<QStringList>("protocols");
    QTest::addColumn<QStringList>("choices");

    QTest::newRow("all UDP") << QStringList { "UDP", "UDP" } << QStringList { "Any", "UDP" };
    QTest::newRow("both") << QStringList { "TCP", "UDP", "TCP" }
                          << QStringList { "Any", "TCP", "UDP" };
    QTest::newRow("none") << QStringList() << QStringList { "Any" };
}

void TestPortFilters::protocolChoices()
{
    QFETCH(QStringList, protocols);
    QFETCH(QStringList, choices);

    QList<OpenVpnConfigCipher> options;
    // qAsConst keeps the loop from detaching the shared list. The port is the same throughout, as
    // only the protocols matter here.
    for (const QString &protocol : qAsConst(protocols))
        options.append(option(protocol, 443));
    const QStringList offered = protocolTexts(availableProtocols(options));

    // Any comes first; the order of the rest is not promised.
    QCOMPARE(offered.first(), QStringLiteral("Any"));
    // A set drops duplicates, so the comparison of sets would not notice a protocol offered twice;
    // the size does.
    QCOMPARE(offered.size(), choices.size());
    QCOMPARE(QSet<QString>(offered.begin(), offered.end()),
        QSet<QString>(choices.begin(), choices.end()));
}

void TestPortFilters::normalizedProtocol_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<bool>("logged");

    // Empty text is a valid input that means no restriction, so it is not logged, in contrast to
    // an unknown protocol.
    QTest::newRow("empty is any") << ""
                                  << "" << false;
    QTest::newRow("tcp") << "tcp"
                         << "TCP" << false;
    QTest::newRow("udp") << "udp"
                         << "UDP" << false;
    QTest::newRow("TCP") << "TCP"
                         << "TCP" << false;
    QTest::newRow("unknown falls back to UDP") << "sctp"
                                               << "UDP" << true;
}

void TestPortFilters::normalizedProtocol()
{
    QFETCH(QString, text);
    QFETCH(QString, protocol);
    QFETCH(bool, logged);

    LogCapture log;
    const ServerSiteProtocolFilter filter = ::normalizedProtocol(text);

    QCOMPARE(filter.protocol(), protocol);
    // An empty protocol and isAny() must agree: "sctp" becomes "UDP" and so does restrict.
    QCOMPARE(filter.isAny(), protocol.isEmpty());
    // Checks whether something was logged at debug level, not what the line says.
    QCOMPARE(!log.lines(QtDebugMsg).isEmpty(), logged);
}

void TestPortFilters::filtersKeepMatchingOptionsInOrder()
{
    const QList<OpenVpnConfigCipher> options { option("UDP", 80, "first"),
        option("TCP", 443, "second"), option("UDP", 443, "third") };

    // filter() changes the list it is given, so each case works on its own copy of the options.
    QList<OpenVpnConfigCipher> byPort = options;
    ::checkedPort(443).filter(byPort);
    QCOMPARE(ciphersOf(byPort), QStringList({ "second", "third" }));

    QList<OpenVpnConfigCipher> byProtocol = options;
    ::normalizedProtocol("udp").filter(byProtocol);
    QCOMPARE(ciphersOf(byProtocol), QStringList({ "first", "third" }));

    QList<OpenVpnConfigCipher> unfiltered = options;
    // The two unrestricted filters, applied one after the other, leave the list as it was.
    anyPort().filter(unfiltered);
    anyProtocol().filter(unfiltered);
    QCOMPARE(unfiltered, options);

    // Both filters together, as a dedicated site narrows its options.
    QList<OpenVpnConfigCipher> both = options;
    ::normalizedProtocol("TCP").filter(both);
    ::checkedPort(80).filter(both);
    // The filters combine as "and": TCP leaves just "second" on port 443, which port 80 then
    // removes. That "first" uses port 80 does not help, as it is UDP.
    QVERIFY(both.isEmpty());
}

void TestPortFilters::protocolMatchIsExact()
{
    // The text is brought to upper case when the filter is made, not when it is matched. The
    // options must therefore hold "UDP" as it is; "udp" does not match.
    const ServerSiteProtocolFilter udp = ::normalizedProtocol("udp");
    QVERIFY(udp.matches("UDP"));
    QVERIFY(!udp.matches("udp"));
    QVERIFY(!udp.matches("TCP"));
    QVERIFY(anyProtocol().matches("TCP"));
    // Without a restriction even an empty protocol matches.
    QVERIFY(anyProtocol().matches(""));
}

void TestPortFilters::filtersTravelInsideQVariant()
{
    const QVariant port = QVariant::fromValue(::checkedPort(1194));
    QCOMPARE(port.typeName(), "ServerSitePortFilter");
    // The suffix makes the literal unsigned like the port, as QCOMPARE wants both sides to have
    // the same type.
    QCOMPARE(port.value<ServerSitePortFilter>().port(), 1194u);

    const QVariant protocol = QVariant::fromValue(::normalizedProtocol("tcp"));
    QCOMPARE(protocol.typeName(), "ServerSiteProtocolFilter");
    QCOMPARE(protocol.value<ServerSiteProtocolFilter>().protocol(), QStringLiteral("TCP"));

    // Known by name, as the item data of the editor's combo boxes needs.
    QVERIFY(QMetaType::type("ServerSitePortFilter") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("ServerSiteProtocolFilter") != QMetaType::UnknownType);
}

KELVORAN_TEST_MAIN(TestPortFilters)
#include "tst_portfilters.moc"
