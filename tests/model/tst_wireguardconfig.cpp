/*
 * Checks the WireGuard configuration parser against fixture files, against single changed lines of
 * one typical file, and against text rebuilt from parsed fields. Table rows go in through three
 * doors: a constructor taking a file, a constructor taking text, both of which throw on bad input,
 * and parseWireGuardConfig, which returns a bool. Results are flattened into one line of text, so
 * one comparison covers the parsed fields. The typical fixture is the common base: its expected
 * line, its keys and its exact spelling are repeated here, so changing that file means changing
 * these constants and the line table too.
 */
#include "model/WireGuardConfig.h"

#include "TestMain.h"

namespace {

// A key is 32 bytes, which base64 writes as 43 characters and one "=". The private and public key
// must equal those in the typical fixture, since the line table searches that file for them.
const QString privateKey = QStringLiteral("IKHj2YdVatsQffgB0CtuzybrQkaBc7g8oBF/VD23vFf=");
const QString publicKey = QStringLiteral("GLoxZHniTqsvP69Bu3YxfhjJB6pDc6aiDfPG93GzqEQ=");
const QString presharedKey = QStringLiteral("QlZHh8B7RFDIk00ib4kWazTOYJBB1i5FoRvaCrk/hRY=");

// What the fixture wireguard-typical.conf parses to.
const QString typicalFields = QStringLiteral(
    "key IKHj2YdVatsQffgB0CtuzybrQkaBc7g8oBF/VD23vFf= | address 192.0.2.2/32 | "
    "dns 192.0.2.1,192.0.2.3 | peer GLoxZHniTqsvP69Bu3YxfhjJB6pDc6aiDfPG93GzqEQ= | psk  | "
    "allowed 0.0.0.0/0,::/0 | keepalive 25 | endpoint vpn.example.net:51820");

// The directory is found through a fixture known to exist and the name is only appended.
// QFINDTESTDATA yields an empty string for a file it cannot find, so looking up the name itself
// would leave the row for a nonexistent file without a path.
QString fixturePath(const QString &name)
{
    return QFileInfo(QFINDTESTDATA(QStringLiteral("../fixtures/wireguard-typical.conf")))
               .absolutePath()
        + QLatin1Char('/') + name;
}

// A file that cannot be opened gives the same empty bytes as an empty file, so callers that must
// tell the two apart have to ask for existence themselves.
QByteArray fixtureBytes(const QString &name)
{
    QFile file(fixturePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every parsed field on one line, so a table row can state them all.
QString fields(const WireGuardConfig &config)
{
    QStringList dns;
    for (const QHostAddress &address : config.dnsServers())
        dns.append(address.toString());
    QStringList allowed;
    for (int i = 0; i < config.allowedIps().size(); ++i)
        allowed.append(config.allowedIps().at(i).toString() + QLatin1Char('/')
            + QString::number(config.allowedIpPrefixLengths().value(i, -1)));
    // An unset value still leaves its name and blank behind, so no preshared key reads "psk  | "
    // with two blanks. The expected lines depend on that spacing.
    return QStringList { QStringLiteral("key ") + config.privateKey(),
        QStringLiteral("address %1/%2")
            .arg(config.address().toString())
            .arg(config.addressPrefixLength()),
        QStringLiteral("dns ") + dns.join(QLatin1Char(',')),
        QStringLiteral("peer ") + config.publicKey(),
        QStringLiteral("psk ") + config.presharedKey(),
        QStringLiteral("allowed ") + allowed.join(QLatin1Char(',')),
        QStringLiteral("keepalive %1").arg(config.persistentKeepalive()),
        QStringLiteral("endpoint %1:%2").arg(config.endpointHost()).arg(config.endpointPort()) }
        .join(QStringLiteral(" | "));
}

// Returns an empty string when nothing was thrown, so comparing with the expected message fails
// both for a constructor that accepted the input and for one that complained differently.
// Exceptions of other types pass through.
QString messageOf(const std::function<void()> &construct)
{
    try {
        construct();
    } catch (const WireGuardException &exception) {
        return exception.message;
    }
    return QString();
}

} // namespace

// Qt Test runs each private slot as a test; a slot with a partner ending in "_data" runs once for
// each row that partner adds.
class WireGuardConfigTest : public QObject {
    Q_OBJECT

private slots:
    // A row carries two verdicts because a file and its text may be judged differently:
    // expectedFields tells whether the file is accepted and what it parses to, textValid whether
    // the same characters are accepted as a string.
    void configurationFiles_data()
    {
        QTest::addColumn<QString>("file");
        // Empty when the file is not a valid configuration.
        QTest::addColumn<QString>("expectedFields");
        // Whether the file's text, handed over as text, parses.
        QTest::addColumn<bool>("textValid");

        QTest::newRow("typical") << "wireguard-typical.conf" << typicalFields << true;
        QTest::newRow("two peer sections") << "wireguard-two-peers.conf" << QString() << false;
        QTest::newRow("no peer key") << "wireguard-missing-public-key.conf" << QString() << false;
        QTest::newRow("DNS list ending in a comma")
            << "wireguard-dns-trailing-comma.conf" << QString() << false;
        // A word gives keep-alive 0 and leaves the file valid, whereas numbers outside the range
        // are refused in the line table. The constant is copied first because replace() changes
        // the string it is called on.
        QTest::newRow("keep-alive given as a word")
            << "wireguard-keepalive-word.conf"
            << QString(typicalFields).replace("keepalive 25", "keepalive 0") << true;
        // WireGuard's tools take everything after "#" as a comment, so a
        // commented-out key must not replace the live one.
        QTest::newRow("indented comment holding a peer key")
            << "wireguard-indented-comment.conf" << typicalFields << true;
        // The keys contain "Endpoint", "DNS" and "Address" within their base64 text. A parser that
        // searched for names anywhere in a line would cut the keys there or find a DNS entry,
        // while the expected list is empty.
        QTest::newRow("keys whose text holds key names")
            << "wireguard-keys-containing-key-names.conf"
            << "key IKXk1SgZzstWezoM0YajEndpointv4r6pQA/FI30oHs= | address 192.0.2.2/32 | dns  | "
               "peer GLoxZHniTqsvP69BDNSxfhjJB6pDc6aiDfPG93GzqEQ= | "
               "psk QlZHh8B7RFDIk00ib4kWAddressB1i5FoRvaCrk/hRY= | allowed 0.0.0.0/0 | "
               "keepalive 0 | endpoint vpn.example.net:51820"
            << true;
        QTest::newRow("key names in lower case")
            << "wireguard-lower-case-keys.conf" << typicalFields << true;
        // Only the preshared key differs from the typical line: the value goes in directly after
        // "psk ", and the second blank stays as the start of the " | " separator.
        QTest::newRow("hooks and keys of other tools")
            << "wireguard-hooks-and-extra-keys.conf"
            << QString(typicalFields).replace("psk ", "psk " + presharedKey) << true;
        QTest::newRow("1024 characters, a two-byte character on bytes 99 and 100")
            << "wireguard-1024-characters.conf" << typicalFields << true;
        // One character over the limit the file is refused, yet its text is accepted: the limit
        // belongs to reading files, not to parsing. The row before, with 1024 characters but a
        // larger number of bytes, shows that characters are counted.
        QTest::newRow("1025 characters") << "wireguard-1025-characters.conf" << QString() << true;
        QTest::newRow("empty") << "wireguard-empty.conf" << QString() << false;
        // The last value is not used here, as the test returns before the text check when the file
        // does not exist.
        QTest::newRow("missing") << "wireguard-no-such-file.conf" << QString() << false;
    }

    // Runs each fixture through both constructors. The file verdict is asked twice, from
    // isValidWireGuardConfigFile and from the constructor, so the two cannot drift apart
    // unnoticed.
    void configurationFiles()
    {
        QFETCH(QString, file);
        QFETCH(QString, expectedFields);
        QFETCH(bool, textValid);
        const QString path = fixturePath(file);
        const QString text = QString::fromUtf8(fixtureBytes(file));

        QCOMPARE(isValidWireGuardConfigFile(path), !expectedFields.isEmpty());
        if (expectedFields.isEmpty()) {
            QCOMPARE(messageOf([&] { WireGuardConfig("NLD", "home", QFileInfo(path)); }),
                QStringLiteral("WireGuard config file is not valid."));
        } else {
            const WireGuardConfig config("NLD", "home", QFileInfo(path));
            QCOMPARE(fields(config), expectedFields);
            QCOMPARE(config.countryCode(), QStringLiteral("NLD"));
            QCOMPARE(config.comment(), QStringLiteral("home"));
            // The text as the file holds it, decoded whole.
            QCOMPARE(config.configText(), text);
        }

        // Without this return a nonexistent file would go on as empty text and merely repeat the
        // row for the empty file.
        if (!QFileInfo::exists(path))
            return;
        if (textValid) {
            const WireGuardConfig config("NLD", "home", text);
            QCOMPARE(config.configText(), text);
        } else {
            // Text and file have different messages, so this also shows which of the two
            // constructors refused.
            QCOMPARE(messageOf([&] { WireGuardConfig("NLD", "home", text); }),
                QStringLiteral("WireGuard configuration is not valid."));
        }
    }

    // One line of the typical file changed at a time.
    void lineVariants_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<bool>("valid");

        // These lines must match the fixture character for character, blanks around "=" included,
        // because lineVariants looks them up before replacing them.
        const QString privateLine = "PrivateKey = " + privateKey;
        const QString publicLine = "PublicKey = " + publicKey;
        const QString address = QStringLiteral("Address = 192.0.2.2/32");
        const QString allowed = QStringLiteral("AllowedIPs = 0.0.0.0/0, ::/0");
        const QString endpoint = QStringLiteral("Endpoint = vpn.example.net:51820");
        const QString keepalive = QStringLiteral("PersistentKeepalive = 25");

        QTest::newRow("private key empty") << privateLine << "PrivateKey =" << false;
        QTest::newRow("private key line without =") << privateLine << "PrivateKey" << false;
        // Length alone does not expose a wrong key: 31, 32 and 33 bytes all take 44 base64
        // characters. Only the padding differs, "==" for 31, "=" for 32 and none for 33, so the
        // decoded size has to be checked.
        QTest::newRow("peer key of 31 bytes")
            << publicLine << "PublicKey = " + QString::fromLatin1(QByteArray(31, 'k').toBase64())
            << false;
        QTest::newRow("peer key of 33 bytes")
            << publicLine << "PublicKey = " + QString::fromLatin1(QByteArray(33, 'k').toBase64())
            << false;
        QTest::newRow("peer key not base64")
            << publicLine << "PublicKey = " + publicKey.left(40) + "!!!=" << false;
        // The 43 characters before "=" carry 258 bits, two more than 32 bytes need, and those two
        // must be zero. The real key ends in "Q" (010000); "R" (010001) sets one of them.
        QTest::newRow("peer key with bits beyond 32 bytes")
            << publicLine << "PublicKey = " + publicKey.left(42) + "R=" << false;
        // A preshared key may be left out, as the typical file does, but a line that names it
        // without a value is refused.
        QTest::newRow("preshared key empty")
            << publicLine << publicLine + "\nPresharedKey =" << false;
        QTest::newRow("endpoint port 0") << endpoint << "Endpoint = vpn.example.net:0" << false;
        QTest::newRow("endpoint port 65535")
            << endpoint << "Endpoint = vpn.example.net:65535" << true;
        // The value is one above the largest 16-bit port and would turn into 0 if it were cut to
        // 16 bits.
        QTest::newRow("endpoint port 65536")
            << endpoint << "Endpoint = vpn.example.net:65536" << false;
        QTest::newRow("endpoint port a word")
            << endpoint << "Endpoint = vpn.example.net:https" << false;
        QTest::newRow("endpoint without port") << endpoint << "Endpoint = vpn.example.net" << false;
        QTest::newRow("endpoint IPv6 in brackets")
            << endpoint << "Endpoint = [2001:db8::1]:51820" << false;
        QTest::newRow("endpoint IPv4") << endpoint << "Endpoint = 192.0.2.7:51820" << true;
        // The resolver would take these as another address than the one shown.
        QTest::newRow("endpoint IPv4 in octal")
            << endpoint << "Endpoint = 010.0.0.1:51820" << false;
        QTest::newRow("endpoint IPv4 shorthand") << endpoint << "Endpoint = 10.1:51820" << false;
        QTest::newRow("endpoint IPv4 in hexadecimal")
            << endpoint << "Endpoint = 0x7f000001:51820" << false;
        QTest::newRow("endpoint IPv4 out of range")
            << endpoint << "Endpoint = 192.0.2.256:51820" << false;
        QTest::newRow("endpoint name with numbers")
            << endpoint << "Endpoint = 192.0.2.example:51820" << true;
        QTest::newRow("endpoint host with a blank")
            << endpoint << "Endpoint = vpn example.net:51820" << false;
        QTest::newRow("endpoint host empty") << endpoint << "Endpoint = :51820" << false;
        QTest::newRow("address prefix 33") << address << "Address = 192.0.2.2/33" << false;
        QTest::newRow("address IPv6 prefix 128") << address << "Address = 2001:db8::2/128" << true;
        QTest::newRow("address IPv6 prefix 129") << address << "Address = 2001:db8::2/129" << false;
        QTest::newRow("address prefix a word") << address << "Address = 192.0.2.2/all" << false;
        QTest::newRow("address without prefix") << address << "Address = 192.0.2.2" << false;
        QTest::newRow("two addresses")
            << address << "Address = 192.0.2.2/32, 2001:db8::2/128" << false;
        QTest::newRow("allowed IPv4 shorthand") << allowed << "AllowedIPs = 192.0.2/24" << false;
        QTest::newRow("name server in octal") << "DNS = 192.0.2.1,192.0.2.3"
                                              << "DNS = 0300.0.2.1" << false;
        QTest::newRow("name servers IPv6 and IPv4-mapped")
            << "DNS = 192.0.2.1,192.0.2.3"
            << "DNS = 2001:db8::1, ::ffff:192.0.2.1" << true;
        QTest::newRow("allowed prefix 33") << allowed << "AllowedIPs = 192.0.2.0/33" << false;
        QTest::newRow("allowed without prefix") << allowed << "AllowedIPs = 192.0.2.1" << false;
        QTest::newRow("allowed empty") << allowed << "AllowedIPs =" << false;
        QTest::newRow("keep-alive 65535") << keepalive << "PersistentKeepalive = 65535" << true;
        QTest::newRow("keep-alive 65536") << keepalive << "PersistentKeepalive = 65536" << false;
        QTest::newRow("keep-alive negative") << keepalive << "PersistentKeepalive = -5" << false;
        QTest::newRow("keep-alive off") << keepalive << "PersistentKeepalive = off" << true;
        QTest::newRow("peer key in the interface section")
            << address << address + "\n" + publicLine << false;
        // Section names match in any case, so this counts as a second peer even though the section
        // is empty.
        QTest::newRow("a second peer section in capitals")
            << keepalive << keepalive + "\n[PEER]" << false;
        QTest::newRow("peer section named in a comment")
            << keepalive << keepalive + "\n# [Peer] of the old server" << true;
        QTest::newRow("inline comment") << endpoint << endpoint + " # the office" << true;
        // lineVariants adds "\n" after the replacement, so the line ends in "\r\n" while the
        // others keep "\n".
        QTest::newRow("Windows line ends") << address << address + "\r" << true;
        QTest::newRow("MTU and listen port")
            << address << address + "\nMTU = 1280\nListenPort = 51000" << true;
    }

    void lineVariants()
    {
        QFETCH(QString, line);
        QFETCH(QString, replacement);
        QFETCH(bool, valid);
        QString text = QString::fromUtf8(fixtureBytes("wireguard-typical.conf"));
        // If the fixture no longer held the line, replace() would change nothing and the rows
        // expecting true would pass on unchanged text. Matching up to the line end ensures that
        // the whole line is swapped.
        QVERIFY(text.contains(line + "\n"));
        text.replace(line + "\n", replacement + "\n");

        WireGuardConfig config;
        QCOMPARE(parseWireGuardConfig(config, text), valid);
        // The text is kept whether or not parsing succeeded, so this comparison applies to refused
        // rows as well.
        QCOMPARE(config.configText(), text);
    }

    // The link is set up from checked fields only: nothing of the file that
    // another tool would run or obey reaches the text handed to "wg".
    void rebuiltConfigurationHoldsOnlyParsedFields()
    {
        const WireGuardConfig config(
            "NLD", "home", QFileInfo(fixturePath("wireguard-hooks-and-extra-keys.conf")));
        QCOMPARE(config.wgSetConfText(),
            "[Interface]\nPrivateKey = " + privateKey + "\n\n[Peer]\nPublicKey = " + publicKey
                + "\nPresharedKey = " + presharedKey
                + "\nAllowedIPs = 0.0.0.0/0, ::/0\nEndpoint = vpn.example.net:51820\n"
                  "PersistentKeepalive = 25\n");

        // Reparsing the rebuilt text gives the same peer.
        WireGuardConfig reparsed;
        // The rebuilt text has no Address line, so the return value is not looked at. The
        // comparisons below rely on the peer's fields being filled in regardless of the overall
        // verdict.
        parseWireGuardConfig(reparsed, config.wgSetConfText());
        QCOMPARE(reparsed.presharedKey(), config.presharedKey());
        QCOMPARE(reparsed.allowedIps(), config.allowedIps());
        QCOMPARE(reparsed.endpointPort(), config.endpointPort());

        // A default-constructed configuration gives an empty text, not section headers with empty
        // values.
        QCOMPARE(WireGuardConfig().wgSetConfText(), QString());
    }

    void travelsInAVariant()
    {
        // This lookup by name has to come before QVariant::fromValue, which registers the type
        // itself and would make the check succeed on its own.
        QVERIFY(QMetaType::type("WireGuardConfig") != QMetaType::UnknownType);
        const WireGuardConfig config(
            "NLD", "home", QFileInfo(fixturePath("wireguard-typical.conf")));
        const QVariant variant = QVariant::fromValue(config);
        QCOMPARE(variant.typeName(), "WireGuardConfig");
        QCOMPARE(fields(variant.value<WireGuardConfig>()), typicalFields);
    }

    void directoryIsNotAConfigurationFile()
    {
        QTemporaryDir directory;
        QVERIFY(!isValidWireGuardConfigFile(directory.path()));
    }
};

// The class with Q_OBJECT is defined in a source file, so its generated code must be included
// after it.
KELVORAN_TEST_MAIN(WireGuardConfigTest)
#include "tst_wireguardconfig.moc"
