/*
 * Checks how BackendSettings keeps login credentials, the security token and WireGuard keys:
 * sealed or enciphered in the settings file, under an installation key that lives in a file of its
 * own. Each test of stored values creates a TemporaryHome first, because the helpers ask
 * BackendSettings for its file name anew at each call. Values go in through the setters, are
 * inspected or replaced in the raw INI file through rawValue() and setRawValue(), and come back
 * through the getters. Damaged values, lost key material and a missing wg tool must end in empty
 * results.
 */
#include "protection/WireGuardUtilityFactory.h"
#include "protection/linux/LinuxWireGuardImpl.h"
#include "settings/BackendSettings.h"
#include "settings/InstallationKey.h"

#include "LogCapture.h"
#include "TestMain.h"
#include "TestTime.h"

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

using kelvoran::test::LogCapture;

namespace {

const QString username = QStringLiteral("alice.example@mail.test");
// The spaces at both ends, like the newline that ends the WireGuard key below, belong to the
// value: the read-back checks fail if either is trimmed on the way.
const QString password = QStringLiteral(" correct horse battery staple ");
const QString token = QStringLiteral("tok_5f3a9c1e7b2d4a6f8e0c");
const QString wireGuardKey = QStringLiteral("yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\n");
const QByteArray dedicatedKeyData = "dedicated-ip-key-data-0123456789abcdef";

// The whole path is both the key in the file and the name given to makeSecretCipher(), so a value
// must be read with the same name it was enciphered under.
QString dedicatedKeyName(int element)
{
    return QStringLiteral("server-sites/dedicated-ip/%1/dedicatedIpWireGuardPrivateKey")
        .arg(element);
}

// Reads and writes keys of the file from its top level, as an outsider would.
QVariant rawValue(const QString &key)
{
    return QSettings(BackendSettings().fileName(), QSettings::IniFormat).value(key);
}

void setRawValue(const QString &key, const QVariant &value)
{
    // QSettings objects on one file share their state within the process, so a BackendSettings
    // that is already open sees the new value at its next read.
    QSettings raw(BackendSettings().fileName(), QSettings::IniFormat);
    raw.setValue(key, value);
}

QString keyFilePath()
{
    return InstallationKey(BackendSettings().fileName()).filePath();
}

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, '\0');
    randombytes_buf(bytes.data(), static_cast<size_t>(bytes.size()));
    return bytes;
}

// A colon is not a base64 character, so an older value stored as plain base64 can never be taken
// for a sealed one.
const QString sealMarker = QStringLiteral("box1:");
// 24 bytes of nonce and 16 of tag make 40, so the 24-character token is stored as 64 bytes before
// base64.
const int sealOverhead = int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);

// Nonce, tag and enciphered text of a sealed value as the file holds it.
QByteArray sealedBytes(const QVariant &stored)
{
    const QString text = stored.toString();
    // An empty result means "not sealed", which the test of the older forms relies on; a marker
    // with nothing after it gives the same result.
    if (!text.startsWith(sealMarker))
        return QByteArray();
    return QByteArray::fromBase64(text.mid(sealMarker.size()).toLatin1());
}

QByteArray exclusiveOr(const QByteArray &a, const QByteArray &b)
{
    // The result is as long as the shorter input, so bytes without a partner are dropped.
    QByteArray result(qMin(a.size(), b.size()), '\0');
    for (int i = 0; i < result.size(); ++i)
        result[i] = static_cast<char>(a.at(i) ^ b.at(i));
    return result;
}

// Builds the credentials in Qt's binary JSON, the form that is enciphered. The tests need its
// exact length to tell the enciphered text from the nonce and tag before it.
QByteArray credentialsPlain(const QString &user, const QString &secret)
{
    return QJsonDocument(QJsonObject { { "username", user }, { "password", secret } })
        .toBinaryData();
}

} // namespace

class SecretsTest : public QObject {
    Q_OBJECT

    void storeAllSecrets()
    {
        // Writes one value of each kind. The setters seal three of them; the dedicated key is
        // enciphered here with a Salsa20 cipher and written raw, so it carries no marker. A failed
        // check ends only this helper, so callers must look at QTest::currentTestFailed() before
        // they go on.
        BackendSettings settings;
        settings.setLoginCredentials(username, password);
        settings.setSecurityToken(token);
        settings.setWireGuardPrivateKey(wireGuardKey);
        const std::optional<Salsa20> cipher
            = settings.makeSecretCipher(dedicatedKeyName(1), BackendSettings::SecretUse::Write);
        QVERIFY(cipher);
        setRawValue(dedicatedKeyName(1), cipher->process(dedicatedKeyData));
    }

    // Not one of the secrets reads back; none reads as garbage.
    void verifyAllSecretsAbsent()
    {
        // The WireGuard key is not among these checks: reading it where none is stored asks the
        // generator for a new one.
        BackendSettings settings;
        QVERIFY(!settings.hasLoginCredentials());
        QVERIFY(!settings.isLoggedIn());
        QCOMPARE(settings.loginUsername(), QString());
        QCOMPARE(settings.loginPassword(), QString());
        QVERIFY(!settings.hasSecurityToken());
        QCOMPARE(settings.securityToken(), QString());
    }

private slots:
    // sodium_init() returns 1 if the library was already initialised and -1 on failure, so 0 and 1
    // both pass.
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    // No test makes a key by chance; those that need one install a generator.
    void init() { BackendSettings::setWireGuardKeyGenerator(nullptr); }

    // Looks for each secret in the bytes of the settings file, then checks the sealed sizes and
    // the key file, and last reads everything back through a second object.
    void secretsAreStoredOnlyEnciphered()
    {
        kelvoran::test::TemporaryHome home;
        storeAllSecrets();
        if (QTest::currentTestFailed())
            return;

        const QByteArray file = home.readSettingsFile();
        QVERIFY(!file.isEmpty());
        // Single words such as "horse" also catch a value that is stored in part. The WireGuard
        // key is searched without its newline, since the INI format writes a newline as an escape
        // and the full text would never match.
        const QList<QByteArray> secrets { username.toUtf8(), "alice", password.trimmed().toUtf8(),
            "horse", token.toUtf8(), wireGuardKey.trimmed().toUtf8(), dedicatedKeyData };
        for (const QByteArray &secret : secrets) {
            QVERIFY2(!file.contains(secret), secret.constData());
            QVERIFY2(!file.contains(secret.toBase64()), secret.constData());
            QVERIFY2(!file.contains(secret.toHex()), secret.constData());
        }

        // Each secret is a sealed text in its place: nonce and tag beside the text.
        QCOMPARE(sealedBytes(rawValue("login/credentials")).size(),
            sealOverhead + credentialsPlain(username, password).size());
        QCOMPARE(sealedBytes(rawValue("login/security-token")).size(), sealOverhead + token.size());
        QCOMPARE(sealedBytes(rawValue("preferences/wireGuard-encrypted-priKey")).size(),
            sealOverhead + wireGuardKey.size());

        // The installation key: its own private file, never in the settings file.
        struct stat status { };
        QCOMPARE(::stat(QFile::encodeName(keyFilePath()).constData(), &status), 0);
        // The mask keeps the set-user-ID, set-group-ID and sticky bits too, so the mode must be
        // exactly 0600 with none of them set.
        QCOMPARE(status.st_mode & 07777, mode_t(0600));
        QCOMPARE(status.st_uid, ::getuid());
        const QByteArray key = kelvoran::test::TemporaryHome::readFile(keyFilePath());
        QCOMPARE(key.size(), InstallationKey::size);
        QVERIFY(
            !file.contains(key) && !file.contains(key.toBase64()) && !file.contains(key.toHex()));

        // A second object has to find everything through the settings file and the key file, not
        // through members of the one that stored it.
        BackendSettings second;
        QCOMPARE(second.loginUsername(), username);
        QCOMPARE(second.loginPassword(), password);
        QVERIFY(second.hasLoginCredentials());
        QVERIFY(second.isLoggedIn());
        QCOMPARE(second.securityToken(), token);
        QVERIFY(second.hasSecurityToken());
        QCOMPARE(second.wireGuardPrivateKey(), wireGuardKey);
        const std::optional<Salsa20> cipher
            = second.makeSecretCipher(dedicatedKeyName(1), BackendSettings::SecretUse::Read);
        QVERIFY(cipher);
        // Salsa20 XORs the data with a key stream, so the same process() call that enciphers also
        // deciphers, provided the name and key are the same.
        QCOMPARE(cipher->process(rawValue(dedicatedKeyName(1)).toByteArray()), dedicatedKeyData);
    }

    // The same text stored as several values, and one value stored twice,
    // must give unrelated outputs: a shared key stream would let one known
    // value reveal the others.
    void noTwoValuesShareAKeyStream()
    {
        kelvoran::test::TemporaryHome home;
        const QString text = QStringLiteral("the same text in every value, long enough");
        BackendSettings settings;
        settings.setSecurityToken(text);
        // Taken before the next call, which overwrites this value under the same key.
        const QByteArray firstToken = sealedBytes(rawValue("login/security-token"));
        settings.setSecurityToken(text);
        settings.setWireGuardPrivateKey(text);

        const QList<QByteArray> outputs { firstToken, sealedBytes(rawValue("login/security-token")),
            sealedBytes(rawValue("preferences/wireGuard-encrypted-priKey")) };
        for (int i = 0; i < outputs.size(); ++i) {
            QCOMPARE(outputs.at(i).size(), sealOverhead + text.size());
            QVERIFY(!outputs.at(i).contains(text.toUtf8()));
            // Only the last 41 bytes, the enciphered text, are compared. Nonces differ anyway, so
            // comparing whole values would pass even if two of them shared a key stream. With
            // equal plain text, equal tails would mean equal key streams.
            for (int j = i + 1; j < outputs.size(); ++j)
                QVERIFY2(outputs.at(i).right(text.size()) != outputs.at(j).right(text.size()),
                    qPrintable(QStringLiteral("%1 %2").arg(i).arg(j)));
        }
        QCOMPARE(settings.securityToken(), text);
        QCOMPARE(settings.wireGuardPrivateKey(), text);
    }

    // Two versions of one secret: with a shared key stream the XOR of the
    // stored texts would be the XOR of the passwords.
    void changedPasswordGetsAFreshKeyStream()
    {
        kelvoran::test::TemporaryHome home;
        const QString other = QStringLiteral(" incorrect mule cannon clipper");
        // Both passwords have 30 characters, so the two plain texts are equally long and their
        // bytes line up for the XOR below.
        QCOMPARE(other.size(), password.size());
        BackendSettings settings;
        settings.setLoginCredentials(username, password);
        const QByteArray first = sealedBytes(rawValue("login/credentials"));
        settings.setLoginCredentials(username, other);
        const QByteArray second = sealedBytes(rawValue("login/credentials"));

        const QByteArray firstPlain = credentialsPlain(username, password);
        const QByteArray secondPlain = credentialsPlain(username, other);
        QCOMPARE(firstPlain.size(), secondPlain.size());
        QCOMPARE(first.size(), sealOverhead + firstPlain.size());
        // If both versions used one key stream it would cancel out: (p1 ^ k) ^ (p2 ^ k) is p1 ^
        // p2, exactly the value on the right.
        QVERIFY(exclusiveOr(first.right(firstPlain.size()), second.right(secondPlain.size()))
            != exclusiveOr(firstPlain, secondPlain));
        QVERIFY(
            first.left(crypto_secretbox_NONCEBYTES) != second.left(crypto_secretbox_NONCEBYTES));
        QCOMPARE(settings.loginPassword(), other);
    }

    // A sealed value that was changed or cut reads as absent, with one
    // warning that names the value and nothing of it.
    void changedSealedValueReadsAsAbsent_data()
    {
        // In both columns -1 means "leave alone" and -2 counts from the end: flip -2 is the last
        // byte, keep -2 is everything but the last byte. Other values are a byte offset to flip or
        // a number of bytes to keep.
        QTest::addColumn<int>("flip");
        QTest::addColumn<int>("keep");

        // The layout is nonce, tag, text: offset 3 lies in the nonce (0 to 23) and offset 25 in
        // the tag (24 to 39). Keeping 40 bytes leaves no text at all, and keeping 0 leaves just
        // "box1:".
        QTest::newRow("a nonce byte flipped") << 3 << -1;
        QTest::newRow("a tag byte flipped") << int(crypto_secretbox_NONCEBYTES) + 1 << -1;
        QTest::newRow("the last byte flipped") << -2 << -1;
        QTest::newRow("cut by one byte") << -1 << -2;
        QTest::newRow("cut to nonce and tag") << -1 << sealOverhead;
        QTest::newRow("nothing after the marker") << -1 << 0;
    }

    // Takes a properly sealed value apart, damages its bytes and puts it back with marker and
    // base64 intact, so that the damage lies in the sealed bytes and not in the text around them.
    void changedSealedValueReadsAsAbsent()
    {
        QFETCH(int, flip);
        QFETCH(int, keep);
        kelvoran::test::TemporaryHome home;
        BackendSettings settings;
        settings.setLoginCredentials(username, password);
        QByteArray sealed = sealedBytes(rawValue("login/credentials"));
        QVERIFY(!sealed.isEmpty());
        if (flip != -1) {
            const int at = flip == -2 ? sealed.size() - 1 : flip;
            // XOR with 1 changes the byte whatever it was; writing a fixed value could by chance
            // leave it as it is.
            sealed[at] = static_cast<char>(sealed.at(at) ^ 0x01);
        }
        if (keep != -1)
            sealed.truncate(keep == -2 ? sealed.size() - 1 : keep);
        const QString damaged = sealMarker + QString::fromLatin1(sealed.toBase64());
        setRawValue("login/credentials", damaged);

        // Capturing starts after the value was stored and damaged, so only the two reads below can
        // add lines.
        LogCapture log(LogCapture::Forwarding::On);
        QVERIFY(!settings.hasLoginCredentials());
        QCOMPARE(settings.loginPassword(), QString());
        const QStringList warnings = log.lines(QtWarningMsg);
        QVERIFY(!warnings.isEmpty());
        // Each read may warn again, so the number of warnings is left open. Each must have exactly
        // this text, and the size check after the loop rules out lines of any other level.
        for (const QString &line : warnings)
            QCOMPARE(
                line, QStringLiteral("Ignoring the damaged stored secret \"login/credentials\""));
        QCOMPARE(log.lines().size(), warnings.size());
        // Reading must not repair or remove the damaged value.
        QCOMPARE(rawValue("login/credentials").toString(), damaged);
    }

    // Values in the form before sealing still read, and are sealed when they
    // are next stored.
    void olderFormsReadAndAreSealedAtTheNextWrite()
    {
        kelvoran::test::TemporaryHome home;
        BackendSettings settings;
        // Enciphers with the plain Salsa20 cipher, without marker or tag. If no cipher can be had
        // the result is empty, and the comparisons further down fail.
        const auto olderForm = [&](const QString &name, const QByteArray &plain) {
            const std::optional<Salsa20> cipher
                = settings.makeSecretCipher(name, BackendSettings::SecretUse::Write);
            return cipher ? cipher->process(plain) : QByteArray();
        };
        setRawValue("login/credentials",
            QString::fromLatin1(
                olderForm("login/credentials", credentialsPlain(username, password)).toBase64()));
        // The token's older form is the raw enciphered bytes, while the other two values are
        // base64 text; the reader has to accept both.
        setRawValue("login/security-token", olderForm("login/security-token", token.toLocal8Bit()));
        setRawValue("preferences/wireGuard-encrypted-priKey",
            QString::fromLatin1(
                olderForm("preferences/wireGuard-encrypted-priKey", wireGuardKey.toUtf8())
                    .toBase64()));

        QCOMPARE(settings.loginPassword(), password);
        QCOMPARE(settings.securityToken(), token);
        QCOMPARE(settings.wireGuardPrivateKey(), wireGuardKey);
        const QStringList keys { "login/credentials", "login/security-token",
            "preferences/wireGuard-encrypted-priKey" };
        // Reading alone converts nothing: after three successful reads the values in the file are
        // still unsealed.
        for (const QString &key : keys)
            QVERIFY2(sealedBytes(rawValue(key)).isEmpty(), qPrintable(key));

        settings.setLoginCredentials(username, password);
        settings.setSecurityToken(token);
        settings.setWireGuardPrivateKey(wireGuardKey);
        for (const QString &key : keys)
            QVERIFY2(!sealedBytes(rawValue(key)).isEmpty(), qPrintable(key));
        BackendSettings second;
        QCOMPARE(second.loginPassword(), password);
        QCOMPARE(second.securityToken(), token);
        QCOMPARE(second.wireGuardPrivateKey(), wireGuardKey);
    }

    // None of these texts starts with the marker, so they are read as the older form, which has no
    // tag to show the damage. What is left to reject them is decoding the base64 and parsing the
    // deciphered bytes.
    void damagedCredentialsReadAsNone_data()
    {
        QTest::addColumn<QString>("stored");

        QTest::newRow("not base64") << "not base64 at all !!!";
        QTest::newRow("one random byte") << QString::fromLatin1(randomBytes(1).toBase64());
        QTest::newRow("random 64 bytes") << QString::fromLatin1(randomBytes(64).toBase64());
        QTest::newRow("random 4 KiB") << QString::fromLatin1(randomBytes(4096).toBase64());
        // Well-formed credentials enciphered under a random nonce and key: here they decipher to
        // noise.
        QTest::newRow("a value of another installation") << QString::fromLatin1(
            Salsa20(randomBytes(8), randomBytes(32))
                .process(QJsonDocument(QJsonObject { { "username", "u" }, { "password", "p" } })
                             .toBinaryData())
                .toBase64());
    }

    void damagedCredentialsReadAsNone()
    {
        QFETCH(QString, stored);
        kelvoran::test::TemporaryHome home;
        BackendSettings settings;
        // Stores good credentials first, so the installation key exists and the damaged text is
        // really deciphered instead of failing for want of a key.
        settings.setLoginCredentials(username, password);
        setRawValue("login/credentials", stored);

        LogCapture log(LogCapture::Forwarding::On);
        QVERIFY(!settings.hasLoginCredentials());
        QCOMPARE(settings.loginUsername(), QString());
        QCOMPARE(settings.loginPassword(), QString());
        QCOMPARE(rawValue("login/credentials").toString(), stored);
        // Damaged credentials are simply absent: nothing about them is logged.
        QCOMPARE(log.text(), QString());
    }

    // Whatever the deciphered bytes are, the binary JSON reader must reject
    // them cleanly; the sanitizers watch for any read out of bounds.
    void hostileDecipheredCredentialsAreRejected()
    {
        kelvoran::test::TemporaryHome home;
        BackendSettings settings;
        // Write yields a cipher even in this fresh home, where no key has been made yet. With it
        // the test chooses exactly which bytes the reader gets after deciphering.
        const std::optional<Salsa20> cipher
            = settings.makeSecretCipher("login/credentials", BackendSettings::SecretUse::Write);
        QVERIFY(cipher);
        const QByteArray valid
            = QJsonDocument(QJsonObject { { "username", username }, { "password", password } })
                  .toBinaryData();
        // Seen at once through the shared in-memory state, written to disk once.
        QSettings raw(settings.fileName(), QSettings::IniFormat);
        // Even rounds send random bytes behind a real 8-byte header, 16 + round of them: 20 in
        // round 4. Odd rounds overwrite 1 + round % 5 bytes of valid data: three in round 7. The
        // header is kept in both, so the reader does not stop at the first check but goes on to
        // the sizes and offsets behind it.
        for (int round = 0; round < 300; ++round) {
            QByteArray plain = round % 2 ? valid : randomBytes(16 + round);
            if (round % 2) {
                // A real header and layout with random damage past it.
                for (int n = 0; n < 1 + round % 5; ++n)
                    plain[8 + static_cast<int>(randombytes_uniform(plain.size() - 8))]
                        = static_cast<char>(randombytes_random());
            } else {
                plain.replace(0, 8, valid.left(8));
            }
            raw.setValue(
                "login/credentials", QString::fromLatin1(cipher->process(plain).toBase64()));
            const QJsonObject credentials = settings.loginCredentials();
            // There is no result to compare: light damage may still leave a readable object. The
            // test passes if every read returns.
            Q_UNUSED(credentials);
        }
    }

    // Walks one settings object through absent, empty, stored and removed credentials; the order
    // matters, since the first checks need a home without a key file.
    void credentialEdgeCases()
    {
        kelvoran::test::TemporaryHome home;
        BackendSettings settings;

        // Reading, removing and logging out make no key material.
        verifyAllSecretsAbsent();
        settings.removeLoginCredentials();
        settings.setSecurityToken(QString());
        // Reads must not create the key file, and neither must removing credentials or storing an
        // empty token.
        QVERIFY(!QFileInfo::exists(keyFilePath()));
        // An empty token is stored as an empty value, not removed: the key is present in the file,
        // yet hasSecurityToken() is false.
        QVERIFY(rawValue("login/security-token").isValid());
        QCOMPARE(rawValue("login/security-token").toByteArray(), QByteArray());
        verifyAllSecretsAbsent();

        settings.setLoginCredentials(username, QString());
        // An empty password still counts as stored credentials. loginPassword() returns the same
        // empty string when nothing is stored, so only hasLoginCredentials() tells the two apart.
        QVERIFY(settings.hasLoginCredentials());
        QCOMPARE(settings.loginUsername(), username);
        QCOMPARE(settings.loginPassword(), QString());

        settings.removeLoginCredentials();
        QVERIFY(!settings.hasLoginCredentials());
        QVERIFY(!settings.isLoggedIn());
        QCOMPARE(settings.loginUsername(), QString());

        // The secrets leave the object in "preferences" for the plain keys.
        setRawValue("preferences/migrationFromIKSWasDone", true);
        settings.setSecurityToken(token);
        settings.setLoginCredentials(username, password);
        QVERIFY(settings.isMigrationFromIKSDone());
        QCOMPARE(settings.securityToken(), token);
        QVERIFY(settings.isMigrationFromIKSDone());
    }

    // The second column says whether credentials can be stored after the damage. A directory is
    // the one case where they cannot, as no key can be read from it or put in its place.
    void missingOrDamagedKeyMaterial_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("canStoreAgain");

        QTest::newRow("deleted") << "delete" << true;
        QTest::newRow("truncated") << "truncate" << true;
        QTest::newRow("empty") << "empty" << true;
        // Her file where she keeps it: read through the link, a key of its own.
        QTest::newRow("a symbolic link to another key") << "symlink" << true;
        QTest::newRow("a directory in its place") << "directory" << false;
    }

    // Stores everything, spoils the key file, then checks two things: the old secrets read as
    // absent, and new ones can be stored where the row allows it.
    void missingOrDamagedKeyMaterial()
    {
        QFETCH(QString, damage);
        QFETCH(bool, canStoreAgain);
        kelvoran::test::TemporaryHome home;
        storeAllSecrets();
        if (QTest::currentTestFailed())
            return;

        const QString keyFile = keyFilePath();
        const QString elsewhere = home.path() + "/elsewhere";
        const QByteArray elsewhereBytes = randomBytes(InstallationKey::size);
        // Each row starts from a removed key file, which is all the "delete" row needs. The link
        // and the directory could not be created while the file was there.
        QFile::remove(keyFile);
        if (damage == "truncate" || damage == "empty") {
            QFile file(keyFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(randomBytes(damage == "empty" ? 0 : 16));
        } else if (damage == "symlink") {
            QFile target(elsewhere);
            QVERIFY(target.open(QIODevice::WriteOnly));
            // The link leads to a key of the right size, but not the one that sealed the stored
            // values, so they still must not read back.
            target.write(elsewhereBytes);
            target.close();
            QVERIFY(QFile::link(elsewhere, keyFile));
        } else if (damage == "directory") {
            QVERIFY(QDir().mkpath(keyFile));
        }

        // Has to come before the new credentials are stored, which would end the state being
        // checked.
        verifyAllSecretsAbsent();

        BackendSettings settings;
        settings.setLoginCredentials(username, password);
        QCOMPARE(settings.hasLoginCredentials(), canStoreAgain);
        // The token stored under the lost key is gone, not garbage.
        QVERIFY(!settings.hasSecurityToken());
        QCOMPARE(settings.securityToken(), QString());
        // Storing through the link must use the key it finds there and leave the linked file's
        // bytes as they were.
        if (damage == "symlink")
            QCOMPARE(kelvoran::test::TemporaryHome::readFile(elsewhere), elsewhereBytes);
        if (canStoreAgain) {
            QCOMPARE(
                kelvoran::test::TemporaryHome::readFile(keyFile).size(), InstallationKey::size);
            // A key made anew drops what the lost one sealed; the linked
            // key is no new one.
            QCOMPARE(rawValue(dedicatedKeyName(1)).isValid(), damage == "symlink");
        }
    }

    // A FIFO in the key file's place is refused at once, like any file that
    // is no key, and stays: nothing waits on a writer that never comes.
    void aKeyFileThatIsAFifoIsNotWaitedOn()
    {
        kelvoran::test::TemporaryHome home;
        const QString keyFile = keyFilePath();
        // Nothing has been stored in this home yet, so the directory for the key file may not
        // exist.
        QVERIFY(QDir().mkpath(QFileInfo(keyFile).path()));
        QCOMPARE(::mkfifo(QFile::encodeName(keyFile).constData(), 0600), 0);
        LogCapture log;
        // Opening a FIFO for reading blocks until a writer appears. The store runs in its own
        // thread, so that such a wait becomes a failed test after the timeout and not a hung one.
        std::future<bool> stored = std::async(std::launch::async, [] {
            BackendSettings settings;
            settings.setLoginCredentials(username, password);
            return settings.hasLoginCredentials();
        });
        if (stored.wait_for(std::chrono::milliseconds(kelvoran::test::scaled(10000)))
            != std::future_status::ready) {
            // A writer lets the open return, so that the thread can end.
            const int writer
                = ::open(QFile::encodeName(keyFile).constData(), O_WRONLY | O_NONBLOCK);
            // The future of std::async waits for its thread when it is destroyed, so returning
            // through QFAIL without releasing the thread first would hang as well.
            stored.wait();
            ::close(writer);
            QFAIL("the key file was waited on");
        }
        QVERIFY(!stored.get());
        struct stat status { };
        // lstat() looks at the entry itself: the FIFO must still be there, neither removed nor
        // replaced by a new key file.
        QCOMPARE(::lstat(QFile::encodeName(keyFile).constData(), &status), 0);
        QVERIFY(S_ISFIFO(status.st_mode));
        QVERIFY2(log.text().contains("it is a FIFO (a named pipe), not a regular file"),
            qPrintable(log.text()));
    }

    // Needs a working wg on the machine. The first read finds no key, so it calls the generator
    // and stores the result.
    void wireGuardKeyComesFromTheRealTool()
    {
        kelvoran::test::TemporaryHome home;
        BackendSettings::setWireGuardKeyGenerator([] { return generateWireGuardPrivateKey(); });
        LogCapture log(LogCapture::Forwarding::On);

        const QString key = BackendSettings().wireGuardPrivateKey();
        // 32 bytes make 44 base64 characters, and the newline that the key ends with makes 45.
        QCOMPARE(key.size(), 45);
        QCOMPARE(QByteArray::fromBase64(key.trimmed().toLatin1()).size(), 32);
        // Another object returns the same key, so the first one was stored and not made afresh for
        // each read.
        QCOMPARE(BackendSettings().wireGuardPrivateKey(), key);
        // Deriving a public key shows that the tool accepts the key with its newline.
        QVERIFY(!LinuxWireGuardImpl().pubKey(key).isEmpty());

        QVERIFY(!log.text().contains(key.trimmed()));
        QVERIFY(!home.readSettingsFile().contains(key.trimmed().toLatin1()));
    }

    // Gives the generator a factory whose utility points to a path without a program, so running
    // the tool fails as if it were not installed.
    void missingWireGuardToolIsADefinedFailure()
    {
        kelvoran::test::TemporaryHome home;
        BackendSettings::setWireGuardKeyGenerator([] {
            return generateWireGuardPrivateKey([] {
                return QSharedPointer<WireGuardUtility>(new LinuxWireGuardImpl("/nonexistent/wg"));
            });
        });
        // ignoreMessage() also makes the test fail if the message never arrives, so both warnings
        // are required, not just tolerated.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression("^WireGuard: cannot make a private key: Error: "
                               "\"wg\" command not found"));
        QTest::ignoreMessage(QtWarningMsg, "WireGuard: could not make a private key");
        QCOMPARE(BackendSettings().wireGuardPrivateKey(), QString());
        // A failed attempt must leave no value behind; an empty key in the file could be taken for
        // a stored one.
        QVERIFY(!rawValue("preferences/wireGuard-encrypted-priKey").isValid());
    }
};

KELVORAN_TEST_MAIN(SecretsTest)
#include "tst_secrets.moc"
