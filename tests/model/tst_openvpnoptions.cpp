/*
 * Checks the OpenVPN option record, the free functions that query, compare and label lists of such
 * records, and the text form of the tunnel modes. A test with a _data partner runs once for each
 * row the partner adds, while the others build their records inline. Many records come from
 * option(), which runs the validating constructor; the tests about that constructor call it
 * directly. No state passes from one test to the next, so they can run in any order.
 */
#include "TestMain.h"

#include "model/OpenVpnConfigCipher.h"
#include "model/SecureTunnelMode.h"
#include "model/UnexpectedSwitchValueException.h"

#include <stdexcept>

Q_DECLARE_METATYPE(OpenVpnConfigCipher)

namespace {

OpenVpnConfigCipher option(const QStringList &ciphers, const QString &protocol, int port,
    const QString &auth = QString(), const QString &scrambleMethod = QString(), int stunnelPort = 0,
    bool obfuscated = false)
{
    return OpenVpnConfigCipher(QString(), ciphers, protocol, port, auth, QString(), QString(),
        false, scrambleMethod, QString(), stunnelPort, obfuscated);
}

} // namespace

// The Q_OBJECT class is declared in a .cpp file, so the generated .moc has to be included at the
// end or the test does not link.
class TestOpenVpnOptions : public QObject {
    Q_OBJECT

private slots:
    void validation_data();
    void validation();
    void validatingConstructorWithoutCipherList();
    void equalityIgnoresOnlyDefaultFlag();
    void displayText_data();
    void displayText();
    void cipherNamesAndSelectableNames();
    void sameCipherOptionsIgnoresOrderAndRepetition();
    void pickCipherOptionChoosesAmongOfferingOptions();
    void cipherOptionsLabel_data();
    void cipherOptionsLabel();
    void listQueries();
    void secureTunnelModeTexts();
    void secureTunnelModeRejectsUnknownValues();
};

void TestOpenVpnOptions::validation_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<int>("stunnelPort");
    QTest::addColumn<QString>("tlsCrypt");
    QTest::addColumn<QString>("tlsKey");
    QTest::addColumn<QString>("error"); // empty: accepted

    // A null string serves two purposes in the rows: an absent tls value in the fourth and fifth
    // columns, and an accepted record in the last one.
    const QString none;
    // 0 and 65536 are refused, 1 and 65535 pass. The stunnel port further down has the same upper
    // bound but may also be 0.
    QTest::newRow("port 0") << 0 << "UDP" << 0 << none << none << "Invalid port: 0";
    QTest::newRow("port 65536") << 65536 << "UDP" << 0 << none << none << "Invalid port: 65536";
    QTest::newRow("port -1") << -1 << "UDP" << 0 << none << none << "Invalid port: -1";
    QTest::newRow("port 1") << 1 << "UDP" << 0 << none << none << none;
    QTest::newRow("port 65535") << 65535 << "TCP" << 0 << none << none << none;
    // Protocol names are matched with their case, so tcp is refused where TCP passes in the row
    // above.
    QTest::newRow("lower-case tcp") << 443 << "tcp" << 0 << none << none << "Invalid protocol: tcp";
    QTest::newRow("empty protocol") << 443 << "" << 0 << none << none << "Invalid protocol: ";
    QTest::newRow("stunnel 65535") << 443 << "TCP" << 65535 << none << none << none;
    QTest::newRow("stunnel 65536")
        << 443 << "TCP" << 65536 << none << none << "Invalid STunnelPort: 65536";
    QTest::newRow("stunnel -1") << 443 << "TCP" << -1 << none << none << "Invalid STunnelPort: -1";
    QTest::newRow("tls-crypt alone") << 443 << "UDP" << 0 << "crypt" << none << none;
    QTest::newRow("tls-key alone") << 443 << "UDP" << 0 << none << "key" << none;
    QTest::newRow("tls-crypt with tls-key")
        << 443 << "UDP" << 0 << "crypt"
        << "key"
        << "Invalid parameter combination: tls-crypt and tls-key are mutually exclusive";
    // Port, protocol, stunnel port and the tls pair are all bad here. The message names the port,
    // so its check has to stay ahead of the others.
    QTest::newRow("first failure wins") << 0 << "tcp" << -1 << "crypt"
                                        << "key"
                                        << "Invalid port: 0";
}

void TestOpenVpnOptions::validation()
{
    QFETCH(int, port);
    QFETCH(QString, protocol);
    QFETCH(int, stunnelPort);
    QFETCH(QString, tlsCrypt);
    QFETCH(QString, tlsKey);
    QFETCH(QString, error);

    // Both outcomes share this block. A row that should fail but does not throw is stopped by the
    // first check, and a row that should pass but throws compares the message with an empty text
    // and fails in the handler.
    try {
        const OpenVpnConfigCipher made(QStringLiteral("AES-128-GCM"), {}, protocol, port,
            QStringLiteral("SHA256"), tlsCrypt, tlsKey, false, QString(), QString(), stunnelPort,
            false);
        QVERIFY2(error.isEmpty(), "accepted an invalid option");
        QVERIFY(made.isValid());
        QCOMPARE(made.port(), port);
        QCOMPARE(made.stunnelPort(), stunnelPort);
    } catch (const std::invalid_argument &e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
}

void TestOpenVpnOptions::validatingConstructorWithoutCipherList()
{
    // This overload takes one cipher name and no list. The list stays empty instead of receiving
    // that name, and the null auth reads as SHA1 through authOrDefault().
    const OpenVpnConfigCipher made(QStringLiteral("AES-256-GCM"), QStringLiteral("TCP"), 1194,
        QString(), QString(), QString(), true, QString(), QString(), 0, false);
    QVERIFY(made.isValid());
    QVERIFY(made.ciphers().isEmpty());
    QCOMPARE(made.cipher(), QStringLiteral("AES-256-GCM"));
    QVERIFY(made.isDefault());
    QCOMPARE(made.authOrDefault(), QStringLiteral("SHA1"));

    QVERIFY_EXCEPTION_THROWN(OpenVpnConfigCipher(QString(), QStringLiteral("TCP"), 0, QString(),
                                 QString(), QString(), false, QString(), QString(), 0, false),
        std::invalid_argument);
}

void TestOpenVpnOptions::equalityIgnoresOnlyDefaultFlag()
{
    const QStringList ciphers { QStringLiteral("AES-128-GCM"), QStringLiteral("AES-256-GCM") };
    const auto make = [](const QStringList &list, bool isDefault, const QString &mask) {
        return OpenVpnConfigCipher(QString(), list, QStringLiteral("UDP"), 443, QString(),
            QString(), QString(), isDefault, QString(), mask, 0, false);
    };

    QCOMPARE(make(ciphers, false, QString()), make(ciphers, true, QString()));
    QVERIFY(make(ciphers, false, QString()) != make({ ciphers[1], ciphers[0] }, false, QString()));
    QVERIFY(make(ciphers, false, QString()) != make(ciphers, false, QStringLiteral("mask")));
    QVERIFY(OpenVpnConfigCipher() != make(ciphers, false, QString()));
    QCOMPARE(OpenVpnConfigCipher(), OpenVpnConfigCipher());
}

void TestOpenVpnOptions::displayText_data()
{
    QTest::addColumn<OpenVpnConfigCipher>("option");
    QTest::addColumn<QString>("text");

    QTest::newRow("default option") << OpenVpnConfigCipher() << "";
    QTest::newRow("plain") << option({}, "UDP", 443) << "443";
    QTest::newRow("with auth") << option({}, "UDP", 1194, "SHA256") << "1194 ( SHA256 )";
    // The ObsTCP suffix has two independent triggers: the flag in this row, a scramble method with
    // the flag off in the next. Without auth the parentheses are dropped too, giving 443 | ObsTCP.
    QTest::newRow("obfuscated flag")
        << option({}, "TCP", 443, "SHA256", QString(), 0, true) << "443 ( SHA256 ) | ObsTCP";
    QTest::newRow("scramble method")
        << option({}, "TCP", 443, QString(), "xormask") << "443 | ObsTCP";
}

void TestOpenVpnOptions::displayText()
{
    QFETCH(OpenVpnConfigCipher, option);
    QFETCH(QString, text);
    QCOMPARE(option.displayText(), text);
}

void TestOpenVpnOptions::cipherNamesAndSelectableNames()
{
    const OpenVpnConfigCipherList options { option({ "Beta", "none" }, "UDP", 1),
        option({ "alpha", "Beta", "None" }, "TCP", 2) };
    // Names are sorted without regard to case, or Beta would precede alpha, but duplicates are
    // removed with regard to it: Beta appears once, while none and None both stay.
    QCOMPARE(cipherNames(options), QStringList({ "alpha", "Beta", "none", "None" }));
    // Only the exact lower-case none is left out, so None is still offered.
    QCOMPARE(selectableCipherNames(options), QStringList({ "alpha", "Beta", "None" }));
    QVERIFY(cipherNames({}).isEmpty());
}

void TestOpenVpnOptions::sameCipherOptionsIgnoresOrderAndRepetition()
{
    const OpenVpnConfigCipher a = option({ "X" }, "UDP", 1);
    const OpenVpnConfigCipher b = option({ "X" }, "TCP", 2);
    const OpenVpnConfigCipher c = option({ "X" }, "TCP", 3);

    QVERIFY(sameCipherOptions({ a, b }, { b, a }));
    QVERIFY(sameCipherOptions({ a, b, a }, { b, a }));
    QVERIFY(sameCipherOptions({}, {}));
    QVERIFY(differentCipherOptions({ a, b }, { a, b, c }));
    QVERIFY(differentCipherOptions({ a, b, c }, { a, b }));
    QVERIFY(differentCipherOptions({ a }, {}));
}

void TestOpenVpnOptions::pickCipherOptionChoosesAmongOfferingOptions()
{
    const OpenVpnConfigCipher offersUdp = option({ "AES-128-GCM" }, "UDP", 1);
    const OpenVpnConfigCipher offersTcp = option({ "AES-256-GCM", "AES-128-GCM" }, "TCP", 2);
    const OpenVpnConfigCipher other = option({ "AES-256-GCM" }, "TCP", 3);
    const OpenVpnConfigCipherList options { offersUdp, other, offersTcp };

    QSet<int> seen;
    // The choice has to vary between calls, so both offering options must turn up over many draws.
    // If each is drawn with equal odds, 200 draws all giving the same one have a chance of 2 to
    // the power of -199. The ports 1 and 2 tell the options apart.
    for (int i = 0; i < 200; ++i) {
        const OpenVpnConfigCipher picked = pickCipherOption(options, QStringLiteral("AES-128-GCM"));
        QVERIFY(picked == offersUdp || picked == offersTcp);
        seen.insert(picked.port());
    }
    QCOMPARE(seen.size(), 2);

    // Cipher names are matched with their case, so no option offers this one. The result is an
    // invalid record whose protocol still reads UDP.
    const OpenVpnConfigCipher fallback = pickCipherOption(options, QStringLiteral("aes-128-gcm"));
    QVERIFY(!fallback.isValid());
    QCOMPARE(fallback.protocol(), QStringLiteral("UDP"));
    QVERIFY(!pickCipherOption({}, QStringLiteral("AES-128-GCM")).isValid());
}

void TestOpenVpnOptions::cipherOptionsLabel_data()
{
    QTest::addColumn<OpenVpnConfigCipherList>("options");
    QTest::addColumn<QString>("label");

    // The label depends on the number of options, not on their validity: exactly one gives its
    // display text, even when that is empty as in the third row, and none or several give Auto.
    QTest::newRow("empty") << OpenVpnConfigCipherList() << "Auto";
    QTest::newRow("one") << OpenVpnConfigCipherList { option({}, "UDP", 443, "SHA256") }
                         << "443 ( SHA256 )";
    QTest::newRow("default option") << singleEmptyCipherOptionList() << "";
    QTest::newRow("two") << OpenVpnConfigCipherList { option({}, "UDP", 1), option({}, "UDP", 2) }
                         << "Auto";
}

void TestOpenVpnOptions::cipherOptionsLabel()
{
    QFETCH(OpenVpnConfigCipherList, options);
    QFETCH(QString, label);
    // The leading :: is required, since the test slot of the same name hides the free function
    // inside this class.
    QCOMPARE(::cipherOptionsLabel(options), label);
}

void TestOpenVpnOptions::listQueries()
{
    const OpenVpnConfigCipher scrambled = option({}, "TCP", 443, "SHA256", "xormask", 8443);
    const OpenVpnConfigCipher plain = option({}, "UDP", 1194, "SHA1", QString(), 0);
    const OpenVpnConfigCipherList both { scrambled, plain, scrambled };

    QCOMPARE(plainCipherOptions(both), OpenVpnConfigCipherList { plain });
    QCOMPARE(cipherOptionPorts(both), QList<int>({ 443, 1194, 443 }));
    QCOMPARE(cipherOptionSTunnelPorts(both), QList<int>({ 8443, 0, 8443 }));
    QCOMPARE(cipherOptionAuths(both), QStringList({ "SHA256", "SHA1", "SHA256" }));

    QVERIFY(singleOptionHasScrambleMethod(singleCipherOptionList(scrambled)));
    QVERIFY(!singleOptionHasScrambleMethod({ scrambled, scrambled }));
    QVERIFY(singleOptionIsObfuscated({ scrambled }));
    QVERIFY(!singleOptionIsObfuscated({ plain }));

    QVERIFY(allCipherOptionsValid(both));
    // The two all-queries differ on an empty list: validity is false there, while the stunnel
    // check below is true.
    QVERIFY(!allCipherOptionsValid({}));
    QVERIFY(!allCipherOptionsValid({ plain, OpenVpnConfigCipher() }));
    QVERIFY(allCipherOptionsHaveSTunnelPort({}));
    QVERIFY(allCipherOptionsHaveSTunnelPort({ scrambled }));
    QVERIFY(!allCipherOptionsHaveSTunnelPort(both));
}

void TestOpenVpnOptions::secureTunnelModeTexts()
{
    const QList<QPair<SecureTunnelMode, QString>> texts {
        { SecureTunnelNone, "securetunnel-none" },
        { SecureTunnelShadowSocks, "securetunnel-shadowsocks" },
        { SecureTunnelSTunnel, "securetunnel-stunnel" },
        { SecureTunnelWsTunnel, "securetunnel-wsstunnel" },
    };
    for (const auto &entry : texts) {
        QCOMPARE(secureTunnelModeToString(entry.first), entry.second);
        QCOMPARE(secureTunnelModeFromString(entry.second), entry.first);
    }
}

void TestOpenVpnOptions::secureTunnelModeRejectsUnknownValues()
{
    // Texts are matched with their case, and a null text is no mode either. An unknown value has
    // to throw in both directions rather than fall back to SecureTunnelNone.
    QVERIFY_EXCEPTION_THROWN(secureTunnelModeFromString(QStringLiteral("SECURETUNNEL-STUNNEL")),
        UnexpectedSwitchValueException);
    QVERIFY_EXCEPTION_THROWN(secureTunnelModeFromString(QString()), UnexpectedSwitchValueException);
    QVERIFY_EXCEPTION_THROWN(
        secureTunnelModeToString(static_cast<SecureTunnelMode>(4)), UnexpectedSwitchValueException);
    QVERIFY_EXCEPTION_THROWN(secureTunnelModeToString(static_cast<SecureTunnelMode>(-1)),
        UnexpectedSwitchValueException);
}

KELVORAN_TEST_MAIN(TestOpenVpnOptions)
#include "tst_openvpnoptions.moc"
