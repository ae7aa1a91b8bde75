#include "app/WireGuardUtilityFactory.h"
#include "protection/linux/LinuxWireGuardImpl.h"
#include "settings/BackendSettings.h"
#include "settings/InstallationKey.h"

#include "LogCapture.h"
#include "TestMain.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

using kelvoran::test::LogCapture;

namespace {

const QString username = QStringLiteral("alice.example@mail.test");
const QString password = QStringLiteral(" correct horse battery staple ");
const QString token = QStringLiteral("tok_5f3a9c1e7b2d4a6f8e0c");
const QString wireGuardKey = QStringLiteral("yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\n");
const QByteArray dedicatedKeyData = "dedicated-ip-key-data-0123456789abcdef";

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

} // namespace

class SecretsTest : public QObject {
    Q_OBJECT

    void storeAllSecrets()
    {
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
        BackendSettings settings;
        QVERIFY(!settings.hasLoginCredentials());
        QVERIFY(!settings.isLoggedIn());
        QCOMPARE(settings.loginUsername(), QString());
        QCOMPARE(settings.loginPassword(), QString());
        QVERIFY(!settings.hasSecurityToken());
        QCOMPARE(settings.securityToken(), QString());
    }

private slots:
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    // No test makes a key by chance; those that need one install a generator.
    void init() { BackendSettings::setWireGuardKeyGenerator(nullptr); }

    void secretsAreStoredOnlyEnciphered()
    {
        kelvoran::test::TemporaryHome home;
        storeAllSecrets();
        if (QTest::currentTestFailed())
            return;

        const QByteArray file = home.readSettingsFile();
        QVERIFY(!file.isEmpty());
        const QList<QByteArray> secrets { username.toUtf8(), "alice", password.trimmed().toUtf8(),
            "horse", token.toUtf8(), wireGuardKey.trimmed().toUtf8(), dedicatedKeyData };
        for (const QByteArray &secret : secrets) {
            QVERIFY2(!file.contains(secret), secret.constData());
            QVERIFY2(!file.contains(secret.toBase64()), secret.constData());
            QVERIFY2(!file.contains(secret.toHex()), secret.constData());
        }

        // The stored forms, types and places stay those of the file format.
        QCOMPARE(rawValue("login/credentials").userType(), int(QMetaType::QString));
        QCOMPARE(rawValue("login/security-token").userType(), int(QMetaType::QByteArray));
        QCOMPARE(
            rawValue("preferences/wireGuard-encrypted-priKey").userType(), int(QMetaType::QString));
        QCOMPARE(rawValue("login/security-token").toByteArray().size(), token.size());

        // The installation key: its own private file, never in the settings file.
        struct stat status { };
        QCOMPARE(::stat(QFile::encodeName(keyFilePath()).constData(), &status), 0);
        QCOMPARE(status.st_mode & 07777, mode_t(0600));
        QCOMPARE(status.st_uid, ::getuid());
        const QByteArray key = kelvoran::test::TemporaryHome::readFile(keyFilePath());
        QCOMPARE(key.size(), InstallationKey::size);
        QVERIFY(
            !file.contains(key) && !file.contains(key.toBase64()) && !file.contains(key.toHex()));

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
        QCOMPARE(cipher->process(rawValue(dedicatedKeyName(1)).toByteArray()), dedicatedKeyData);
    }

    // The same text stored as four values must give four unrelated outputs:
    // a shared key stream would let one known value reveal the others.
    void noTwoValuesShareAKeyStream()
    {
        kelvoran::test::TemporaryHome home;
        const QString text = QStringLiteral("the same text in every value, long enough");
        BackendSettings settings;
        settings.setSecurityToken(text);
        settings.setWireGuardPrivateKey(text);
        for (int element : { 1, 2 }) {
            const std::optional<Salsa20> cipher = settings.makeSecretCipher(
                dedicatedKeyName(element), BackendSettings::SecretUse::Write);
            QVERIFY(cipher);
            setRawValue(dedicatedKeyName(element), cipher->process(text.toUtf8()));
        }

        const QList<QByteArray> outputs { rawValue("login/security-token").toByteArray(),
            QByteArray::fromBase64(
                rawValue("preferences/wireGuard-encrypted-priKey").toString().toLatin1()),
            rawValue(dedicatedKeyName(1)).toByteArray(),
            rawValue(dedicatedKeyName(2)).toByteArray() };
        for (int i = 0; i < outputs.size(); ++i) {
            QCOMPARE(outputs.at(i).size(), text.size());
            QVERIFY(outputs.at(i) != text.toUtf8());
            for (int j = i + 1; j < outputs.size(); ++j)
                QVERIFY2(outputs.at(i) != outputs.at(j),
                    qPrintable(QStringLiteral("%1 %2").arg(i).arg(j)));
        }
        QCOMPARE(settings.securityToken(), text);
        QCOMPARE(settings.wireGuardPrivateKey(), text);
    }

    void damagedCredentialsReadAsNone_data()
    {
        QTest::addColumn<QString>("stored");

        QTest::newRow("not base64") << "not base64 at all !!!";
        QTest::newRow("one random byte") << QString::fromLatin1(randomBytes(1).toBase64());
        QTest::newRow("random 64 bytes") << QString::fromLatin1(randomBytes(64).toBase64());
        QTest::newRow("random 4 KiB") << QString::fromLatin1(randomBytes(4096).toBase64());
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
        const std::optional<Salsa20> cipher
            = settings.makeSecretCipher("login/credentials", BackendSettings::SecretUse::Write);
        QVERIFY(cipher);
        const QByteArray valid
            = QJsonDocument(QJsonObject { { "username", username }, { "password", password } })
                  .toBinaryData();
        // Seen at once through the shared in-memory state, written to disk once.
        QSettings raw(settings.fileName(), QSettings::IniFormat);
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
            Q_UNUSED(credentials);
        }
    }

    void credentialEdgeCases()
    {
        kelvoran::test::TemporaryHome home;
        BackendSettings settings;

        // Reading, removing and logging out make no key material.
        verifyAllSecretsAbsent();
        settings.removeLoginCredentials();
        settings.setSecurityToken(QString());
        QVERIFY(!QFileInfo::exists(keyFilePath()));
        QVERIFY(rawValue("login/security-token").isValid());
        QCOMPARE(rawValue("login/security-token").toByteArray(), QByteArray());
        verifyAllSecretsAbsent();

        settings.setLoginCredentials(username, QString());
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

    void missingOrDamagedKeyMaterial_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("canStoreAgain");

        QTest::newRow("deleted") << "delete" << true;
        QTest::newRow("truncated") << "truncate" << true;
        QTest::newRow("empty") << "empty" << true;
        QTest::newRow("a symbolic link in its place") << "symlink" << false;
        QTest::newRow("a directory in its place") << "directory" << false;
    }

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
        QFile::remove(keyFile);
        if (damage == "truncate" || damage == "empty") {
            QFile file(keyFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(randomBytes(damage == "empty" ? 0 : 16));
        } else if (damage == "symlink") {
            QFile target(elsewhere);
            QVERIFY(target.open(QIODevice::WriteOnly));
            target.write(elsewhereBytes);
            target.close();
            QVERIFY(QFile::link(elsewhere, keyFile));
        } else if (damage == "directory") {
            QVERIFY(QDir().mkpath(keyFile));
        }

        verifyAllSecretsAbsent();

        BackendSettings settings;
        settings.setLoginCredentials(username, password);
        QCOMPARE(settings.hasLoginCredentials(), canStoreAgain);
        // The token stored under the lost key is gone, not garbage.
        QVERIFY(!settings.hasSecurityToken());
        QCOMPARE(settings.securityToken(), QString());
        if (damage == "symlink")
            QCOMPARE(kelvoran::test::TemporaryHome::readFile(elsewhere), elsewhereBytes);
        if (canStoreAgain) {
            QCOMPARE(
                kelvoran::test::TemporaryHome::readFile(keyFile).size(), InstallationKey::size);
            QVERIFY(!rawValue(dedicatedKeyName(1)).isValid());
        }
    }

    void wireGuardKeyComesFromTheRealTool()
    {
        kelvoran::test::TemporaryHome home;
        BackendSettings::setWireGuardKeyGenerator([] { return generateWireGuardPrivateKey(); });
        LogCapture log(LogCapture::Forwarding::On);

        const QString key = BackendSettings().wireGuardPrivateKey();
        QCOMPARE(key.size(), 45);
        QCOMPARE(QByteArray::fromBase64(key.trimmed().toLatin1()).size(), 32);
        QCOMPARE(BackendSettings().wireGuardPrivateKey(), key);
        QVERIFY(!LinuxWireGuardImpl().pubKey(key).isEmpty());

        QVERIFY(!log.text().contains(key.trimmed()));
        QVERIFY(!home.readSettingsFile().contains(key.trimmed().toLatin1()));
    }

    void missingWireGuardToolIsADefinedFailure()
    {
        kelvoran::test::TemporaryHome home;
        BackendSettings::setWireGuardKeyGenerator([] {
            return generateWireGuardPrivateKey([] {
                return QSharedPointer<WireGuardUtility>(new LinuxWireGuardImpl("/nonexistent/wg"));
            });
        });
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression("^WireGuard: cannot make a private key: Error: "
                               "\"wg\" command not found"));
        QTest::ignoreMessage(QtWarningMsg, "WireGuard: could not make a private key");
        QCOMPARE(BackendSettings().wireGuardPrivateKey(), QString());
        QVERIFY(!rawValue("preferences/wireGuard-encrypted-priKey").isValid());
    }
};

KELVORAN_TEST_MAIN(SecretsTest)
#include "tst_secrets.moc"
