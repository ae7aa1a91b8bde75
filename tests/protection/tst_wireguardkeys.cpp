/*
 * Checks LinuxWireGuardImpl against two tools: the installed wg, whose derived public keys must
 * match libsodium's, and a shell script that records how it is called. The script and its
 * recordings live in a temporary directory owned by the test object, so they last across the test
 * methods. initTestCase runs first and stops the run if libsodium or wg is unavailable.
 */
#include "os/ProgramStarts.h"
#include "protection/linux/LinuxWireGuardImpl.h"
#include "protection/linux/LinuxWireGuardNotFound.h"

#include "LogCapture.h"
#include "TestMain.h"

#include <sodium.h>

using kelvoran::test::LogCapture;

namespace {

QByteArray publicKeyOf(const QByteArray &privateKey)
{
    // libsodium writes through a raw pointer, so the buffer needs its full size beforehand. The
    // private key must hold 32 bytes, which the caller checks first.
    QByteArray publicKey(crypto_scalarmult_BYTES, '\0');
    if (crypto_scalarmult_base(reinterpret_cast<unsigned char *>(publicKey.data()),
            reinterpret_cast<const unsigned char *>(privateKey.constData()))
        != 0)
        return QByteArray();
    return publicKey;
}

} // namespace

class WireGuardKeysTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // A stand-in for wg that records its arguments and standard input.
    QString writeRecordingTool()
    {
        const QString path = m_dir.filePath("wg");
        // The local QFile flushes and closes on return, so the script is complete before a test
        // runs it.
        QFile tool(path);
        if (!tool.open(QIODevice::WriteOnly))
            return QString();
        tool.write(
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > %1/arguments\ncat > %1/input\n"
                           "echo cHVibGlj\n")
                .arg(m_dir.path())
                .toUtf8());
        tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

private slots:
    void initTestCase()
    {
        // sodium_init returns 1 when already initialised, so only a negative result is a failure.
        QVERIFY(sodium_init() >= 0);
        QVERIFY2(QFileInfo::exists("/usr/bin/wg"), "wireguard-tools is not installed");
    }

    // The private key is made without a program, as the tool makes it
    // (clamped), and must be a real Curve25519 pair with what the tool
    // derives: the public key wg derives is the one libsodium derives.
    void genKeyAndPubKeyMakeAPair()
    {
        LogCapture log(LogCapture::Forwarding::On);
        LinuxWireGuardImpl wg;
        // Read after construction, so that only programs started by genKey would change the count.
        const int started = ProgramStarts::count();
        const QString privateKey = wg.genKey();
        QCOMPARE(ProgramStarts::count(), started);
        // 32 bytes encode to 44 base64 characters, padding included, and the newline makes 45.
        QCOMPARE(privateKey.size(), 45);
        QVERIFY(privateKey.endsWith(QLatin1Char('\n')));
        const QByteArray privateBytes = QByteArray::fromBase64(privateKey.trimmed().toLatin1());
        QCOMPARE(privateBytes.size(), 32);
        // Clamping clears the low three bits of the first byte; in the last byte it clears bit 7
        // and sets bit 6, hence 0x40 under mask 0xc0.
        QCOMPARE(privateBytes.at(0) & 7, 0);
        QCOMPARE(privateBytes.at(31) & 0xc0, 0x40);
        QVERIFY(wg.genKey() != privateKey);

        const QByteArray publicKey = wg.pubKey(privateKey);
        QVERIFY(publicKey.endsWith('\n'));
        QCOMPARE(QByteArray::fromBase64(publicKey.trimmed()), publicKeyOf(privateBytes));

        // Trimmed, because a logged key might lack the newline.
        QVERIFY(!log.text().contains(privateKey.trimmed()));
    }

    void pubKeyOfGarbageFails()
    {
        LinuxWireGuardImpl wg;
        // Must precede the call; the test also fails if this warning never arrives.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression("^Process failed with exit code: [1-9]"));
        QCOMPARE(wg.pubKey(QStringLiteral("not a key")), QByteArray());
    }

    void keyTravelsOnStandardInputOnly()
    {
        const QString tool = writeRecordingTool();
        QVERIFY(!tool.isEmpty());
        LinuxWireGuardImpl wg(tool);
        QCOMPARE(wg.pubKey(QStringLiteral("c2VjcmV0")), QByteArray("cHVibGlj\n"));
        // The subcommand is the sole argument, so the key stays out of the process list.
        QCOMPARE(kelvoran::test::TemporaryHome::readFile(m_dir.filePath("arguments")),
            QByteArray("pubkey\n"));
        QCOMPARE(kelvoran::test::TemporaryHome::readFile(m_dir.filePath("input")),
            QByteArray("c2VjcmV0"));
    }

    void missingToolThrowsAtConstruction()
    {
        try {
            // Nothing creates this bin directory, yet the expected message still names /usr/bin.
            LinuxWireGuardImpl wg(m_dir.filePath("bin/wg"));
            QFAIL("no exception");
        } catch (const LinuxWireGuardNotFound &error) {
            QCOMPARE(error.message,
                QStringLiteral("Error: \"wg\" command not found in /usr/bin "
                               "folder.\nCheck the existence of the \"wg\" "
                               "utility and try again"));
            QCOMPARE(error.message.size(), 103);
        }
    }
};

KELVORAN_TEST_MAIN(WireGuardKeysTest)
#include "tst_wireguardkeys.moc"
