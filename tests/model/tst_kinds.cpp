/*
 * Checks how stored names are turned into TunnelType and ConnectVia objects, which exist once per
 * kind and are compared by pointer. An unknown name does not fail: it gives OpenVPN or UDP and
 * writes one debug line. The data tables hold a fallback flag for this, and a LogCapture created
 * before the lookup shows whether the line appeared.
 */
#include "LogCapture.h"
#include "TestMain.h"
#include "model/ConnectVia.h"
#include "model/TunnelType.h"

using kelvoran::test::LogCapture;

// Lets the expected object be a data column, so the test can compare the pointer itself.
Q_DECLARE_METATYPE(const ConnectVia *)

class TestKinds : public QObject {
    Q_OBJECT

private slots:
    // The known names come from allTunnelTypes, so a new type is covered without a new row. The
    // other rows show that names must match exactly.
    void tunnelTypeFromName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("fallback");

        for (const TunnelType *type : allTunnelTypes())
            QTest::newRow(qPrintable(type->name())) << type->name() << type->name() << false;
        QTest::newRow("other case") << "wireguard"
                                    << "OpenVPN" << true;
        QTest::newRow("empty") << ""
                               << "OpenVPN" << true;
        QTest::newRow("padded") << " WireGuard"
                                << "OpenVPN" << true;
        // A prefix match would also give OpenVPN here; only the fallback flag and the logged line
        // tell the two apart.
        QTest::newRow("version suffix") << "OpenVPN243"
                                        << "OpenVPN" << true;
    }

    void tunnelTypeFromName()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(bool, fallback);

        // Has to exist before fromName is called, or the debug line would be missed.
        LogCapture capture;
        const TunnelType *type = TunnelType::fromName(text);

        QVERIFY(type);
        QCOMPARE(type->name(), expected);
        // One object per name: the pointer and the name comparison agree.
        QCOMPARE(type, TunnelType::fromName(expected));
        // The two spaces and the quotes come from qDebug, which puts a space between its items and
        // quotes a QString. For "wireguard" the line ends in value:  "wireguard".
        const QStringList expectedLines = fallback
            ? QStringList { QStringLiteral("TunnelType Unexpected switch value:  \"%1\"")
                                .arg(text) }
            : QStringList {};
        // Comparing the whole list shows that a known name logs nothing and an unknown one logs
        // exactly once. The second lookup above uses a known name and must stay silent.
        QCOMPARE(capture.defaultLines(QtDebugMsg), expectedLines);
    }

    void tunnelTypesAreDistinctSingletons()
    {
        // The order counts too, because allTunnelTypes is compared with this list as a whole.
        const QList<const TunnelType *> expected { TunnelType::openVpn(), TunnelType::openConnect(),
            TunnelType::wireGuard(), TunnelType::ipSec() };
        QCOMPARE(allTunnelTypes(), expected);
        QCOMPARE(TunnelType::openVpn()->name(), QStringLiteral("OpenVPN"));
        QCOMPARE(TunnelType::openConnect()->name(), QStringLiteral("OpenConnect"));
        QCOMPARE(TunnelType::wireGuard()->name(), QStringLiteral("WireGuard"));
        QCOMPARE(TunnelType::ipSec()->name(), QStringLiteral("IpSec"));

        // Runs through all 16 pairs, so that two types are equal exactly when they are the same
        // object.
        for (const TunnelType *left : expected) {
            for (const TunnelType *right : expected)
                QCOMPARE(*left == *right, left == right);
        }
    }

    // Ids run from 0 to 3, one per kind, while the protocol is 0 for UDP and 1 for the rest: both
    // proxy kinds use the same protocol value as plain TCP.
    void connectViaFromName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<const ConnectVia *>("expected");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<bool>("usesProxy");
        QTest::addColumn<bool>("fallback");

        QTest::newRow("UDP") << "UDP" << ConnectVia::udp() << 0 << 0 << "UDP" << false << false;
        QTest::newRow("TCP") << "TCP" << ConnectVia::tcp() << 1 << 1 << "TCP" << false << false;
        QTest::newRow("stealth") << "TCP_WITH_STEALTH_PROXY" << ConnectVia::tcpWithStealthProxy()
                                 << 2 << 1 << "Stealth Proxy" << true << false;
        QTest::newRow("custom") << "TCP_WITH_CUSTOM_PROXY" << ConnectVia::tcpWithCustomProxy() << 3
                                << 1 << "Custom Proxy" << true << false;
        // Lookup goes by key only. A display name, a key in other case or an id written as text
        // falls back to UDP.
        QTest::newRow("display name is no key")
            << "Stealth Proxy" << ConnectVia::udp() << 0 << 0 << "UDP" << false << true;
        QTest::newRow("other case")
            << "tcp" << ConnectVia::udp() << 0 << 0 << "UDP" << false << true;
        QTest::newRow("empty") << "" << ConnectVia::udp() << 0 << 0 << "UDP" << false << true;
        QTest::newRow("id is no key")
            << "1" << ConnectVia::udp() << 0 << 0 << "UDP" << false << true;
    }

    // Checks the object found and its properties, then feeds its key back into the lookup.
    void connectViaFromName()
    {
        QFETCH(QString, text);
        QFETCH(const ConnectVia *, expected);
        QFETCH(int, id);
        QFETCH(int, protocol);
        QFETCH(QString, displayName);
        QFETCH(bool, usesProxy);
        QFETCH(bool, fallback);

        LogCapture capture;
        const ConnectVia *via = ConnectVia::fromName(text);

        QCOMPARE(via, expected);
        QCOMPARE(via->id(), id);
        QCOMPARE(via->protocol(), protocol);
        QCOMPARE(via->displayName(), displayName);
        QCOMPARE(via->usesProxy(), usesProxy);
        // The key is the stored form: it reads back to the same object.
        QCOMPARE(ConnectVia::fromName(via->key()), via);
        // The wording differs from the TunnelType message: "switch name" here, "switch value"
        // there.
        const QStringList expectedLines = fallback
            ? QStringList { QStringLiteral("ConnectVia Unexpected switch name:  \"%1\"").arg(text) }
            : QStringList {};
        // The capture also spans the lookup by key above, so a fallback there would add a second
        // line and fail this check.
        QCOMPARE(capture.defaultLines(QtDebugMsg), expectedLines);
    }
};

KELVORAN_TEST_MAIN(TestKinds)
#include "tst_kinds.moc"
