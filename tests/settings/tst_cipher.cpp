/*
 * Checks the Salsa20 cipher, the signature check and the Base64 decoder against fixed vectors and
 * against libsodium as an independent reference. Qt Test runs initTestCase first, which creates
 * the key pair that sign() and the signature rows share. A function ending in _data fills the
 * table for the test of the same name, which then runs once per row. The cipher and Base64 tests
 * do not use that key pair.
 */
#include "settings/Base64.h"
#include "settings/Salsa20.h"
#include "settings/SignatureCheck.h"

#include "TestMain.h"

#include <sodium.h>
#include <stdexcept>

namespace {

QByteArray zeros(int size)
{
    return QByteArray(size, '\0');
}

// Takes its array by value, so the caller's bytes stay intact. XOR with 0x01 guarantees a changed
// byte whatever its old value; index must lie inside the array.
QByteArray flipped(QByteArray bytes, int index)
{
    bytes[index] = static_cast<char>(bytes.at(index) ^ 0x01);
    return bytes;
}

} // namespace

// Q_OBJECT in a .cpp file needs the .moc include at the end, or the meta-object code is missing at
// link time.
class CipherTest : public QObject {
    Q_OBJECT

    QByteArray m_publicKey;
    QByteArray m_secretKey;

    QByteArray sign(const QByteArray &data) const
    {
        // libsodium writes straight into this buffer, so it must already have its full size. The
        // null length pointer is allowed because a detached signature has a fixed length.
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
            reinterpret_cast<const unsigned char *>(data.constData()),
            static_cast<unsigned long long>(data.size()),
            reinterpret_cast<const unsigned char *>(m_secretKey.constData()));
        return signature;
    }

private slots:
    void initTestCase()
    {
        // sodium_init returns 1 when the library is already initialised and -1 on failure, hence
        // >= 0. It has to come before the key pair is generated.
        QVERIFY(sodium_init() >= 0);
        m_publicKey = zeros(crypto_sign_PUBLICKEYBYTES);
        m_secretKey = zeros(crypto_sign_SECRETKEYBYTES);
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(m_publicKey.data()),
            reinterpret_cast<unsigned char *>(m_secretKey.data()));
    }

    // The published Salsa20/20 vector of a 256-bit key 80 00..00 and a zero
    // nonce: the first 64 bytes of key stream, so an identity or another
    // stream shows at once.
    void processMatchesKnownKeyStream()
    {
        // Two digits plus 62 zeros make 64 hex digits, which is 32 bytes.
        const QByteArray key = QByteArray::fromHex("80" + QByteArray(62, '0'));
        const QByteArray nonce = zeros(8);
        const QByteArray stream = QByteArray::fromHex(
            "e3be8fdd8beca2e3ea8ef9475b29a6e7003951e1097a5c38d23b7a5fad9f6844"
            "b22c97559e2723c7cbbd3fe4fc8d9a0744652a83e72a9c461876af4d7ef1a117");

        const Salsa20 cipher(nonce, key);
        // XOR with zeros leaves the key stream itself, so the output can be compared with it
        // directly.
        QCOMPARE(cipher.process(zeros(stream.size())).toHex(), stream.toHex());

        // Enciphering is its own inverse, the stream restarts on every call,
        // and a long input runs on into later blocks of the same stream.
        const QByteArray text = QByteArray("a secret value of some length ").repeated(20);
        const QByteArray enciphered = cipher.process(text);
        QCOMPARE(enciphered.size(), text.size());
        QVERIFY(enciphered != text);
        QCOMPARE(cipher.process(enciphered), text);
        QCOMPARE(Salsa20(nonce, key).process(text), enciphered);
        // The text is 30 * 20 = 600 bytes, nine full 64-byte blocks and 24 bytes of a tenth, so a
        // wrong block counter shows up here though the first block matches.
        QByteArray longStream = zeros(text.size());
        crypto_stream_salsa20(reinterpret_cast<unsigned char *>(longStream.data()),
            static_cast<unsigned long long>(longStream.size()),
            reinterpret_cast<const unsigned char *>(nonce.constData()),
            reinterpret_cast<const unsigned char *>(key.constData()));
        QCOMPARE(cipher.process(zeros(text.size())), longStream);
        QCOMPARE(cipher.process(QByteArray()), QByteArray());
    }

    void constructorRefusesWrongSizes_data()
    {
        QTest::addColumn<int>("nonceSize");
        QTest::addColumn<int>("keySize");
        QTest::addColumn<QString>("message");

        QTest::newRow("short nonce") << 7 << 32 << "Invalid nonce! 8 bytes needed but got 7.";
        QTest::newRow("short key") << 8 << 16 << "Invalid key! 32 bytes needed but got 16.";
        // Both sizes are wrong but only the nonce is named, which fixes the order of the checks.
        QTest::newRow("both wrong, nonce first")
            << 24 << 0 << "Invalid nonce! 8 bytes needed but got 24.";
        QTest::newRow("long key") << 8 << 33 << "Invalid key! 32 bytes needed but got 33.";
    }

    void constructorRefusesWrongSizes()
    {
        QFETCH(int, nonceSize);
        QFETCH(int, keySize);
        QFETCH(QString, message);

        try {
            Salsa20 cipher(zeros(nonceSize), zeros(keySize));
            QFAIL("no exception");
        } catch (const std::invalid_argument &error) {
            QCOMPARE(QString::fromUtf8(error.what()), message);
        }
        // The message must be registered before the call that logs it, and the test fails if it
        // never arrives. The factory thus has to log the exception text and return an empty result
        // instead of throwing.
        QTest::ignoreMessage(
            QtDebugMsg, qPrintable(QStringLiteral("Error constructing Salsa20: ") + message));
        QVERIFY(!makeSalsa20(zeros(nonceSize), zeros(keySize)).has_value());
    }

    void verifySignature_data()
    {
        QTest::addColumn<QByteArray>("publicKey");
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("warns");

        const QByteArray data = "checksums of the configuration bundle\n";
        const QByteArray good = sign(data).toBase64();
        // 64 bytes are 21 groups of three plus one byte, so 22 groups of four characters: 88.
        QCOMPARE(good.size(), 88);

        QTest::newRow("valid") << m_publicKey << good << data << true << false;
        QTest::newRow("valid, empty data")
            << m_publicKey << sign(QByteArray()).toBase64() << QByteArray() << true << false;
        QTest::newRow("signature file with a line break") << m_publicKey << good + "\n"
                                                          << data << true << false;
        // This decodes to 64 + 8 = 72 bytes, of which only the first 64 count.
        QTest::newRow("extra bytes after the signature are ignored")
            << m_publicKey << (sign(data) + "trailing").toBase64() << data << true << false;
        QTest::newRow("one data byte flipped")
            << m_publicKey << good << flipped(data, 5) << false << false;
        // The flip happens before encoding, so the text still decodes to 64 bytes and the
        // rejection must come from the signature check, not from a length test.
        QTest::newRow("one signature byte flipped")
            << m_publicKey << flipped(sign(data), 40).toBase64() << data << false << false;
        QTest::newRow("other key") << flipped(m_publicKey, 0) << good << data << false << false;
        QTest::newRow("short public key") << m_publicKey.left(16) << good << data << false << false;
        QTest::newRow("decodes to 4 bytes")
            << m_publicKey << QByteArray("QUJDRA==") << data << false << false;
        QTest::newRow("decodes to 63 bytes")
            << m_publicKey << sign(data).left(63).toBase64() << data << false << false;
        // It has the length of a real encoded signature, so checking the text length alone would
        // not reject it.
        QTest::newRow("not base64") << m_publicKey << QByteArray(88, '!') << data << false << false;
        QTest::newRow("three characters")
            << m_publicKey << QByteArray("abc") << data << false << true;
        QTest::newRow("empty") << m_publicKey << QByteArray() << data << false << true;
    }

    void verifySignature()
    {
        QFETCH(QByteArray, publicKey);
        QFETCH(QByteArray, signature);
        QFETCH(QByteArray, data);
        QFETCH(bool, valid);
        QFETCH(bool, warns);

        if (warns)
            QTest::ignoreMessage(
                QtWarningMsg, "Got an invalid value for parameter signatureBase64!");
        // Exact-size copies, so that the sanitizer sees any read past the end.
        const QByteArray signatureCopy(signature.constData(), signature.size());
        // The leading :: picks the free function; without it the name would resolve to this test
        // slot, which takes no arguments.
        QCOMPARE(::verifySignature(publicKey, signatureCopy, data), valid);
    }

    void byteArrayFromBase64UsesStandardAlphabet()
    {
        // The characters stand for 62, 63 and 60, whose bits join to fb ff. The URL-safe alphabet
        // has - and _ in place of + and /.
        QCOMPARE(byteArrayFromBase64("+/8="), QByteArray::fromHex("fbff"));
        // Eleven repeats give 66 digits, cut to 64 for a 32-byte key. Its zero bytes would expose
        // a decoder that stops at a terminator.
        const QByteArray key = QByteArray::fromHex(QByteArray("00ff7f").repeated(11).left(64));
        QCOMPARE(byteArrayFromBase64(key.toBase64()), key);
        QCOMPARE(key.toBase64().size(), 44);
    }
};

KELVORAN_TEST_MAIN(CipherTest)
#include "tst_cipher.moc"
