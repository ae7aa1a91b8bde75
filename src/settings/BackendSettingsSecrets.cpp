// The secret values of BackendSettings: login credentials, security token and
// WireGuard private keys, stored sealed under the installation's key.
#include "settings/BackendSettings.h"

#include "settings/InstallationKey.h"
#include "settings/SecretBox.h"

#include <QDebug>
#include <QJsonDocument>

namespace {

// Each name is both the value's path in the file and part of what its secret is sealed for, so
// changing one makes a value already stored unreadable.
const QString credentialsName = QStringLiteral("login/credentials");
const QString securityTokenName = QStringLiteral("login/security-token");
const QString wireGuardKeyName = QStringLiteral("preferences/wireGuard-encrypted-priKey");

// A static inside the function is made on the first call, whatever the start-up order; the
// returned reference lets setWireGuardKeyGenerator replace it for the whole process.
BackendSettings::WireGuardKeyGenerator &wireGuardKeyGenerator()
{
    static BackendSettings::WireGuardKeyGenerator generator;
    return generator;
}

} // namespace

// Reading takes the key as it is and gives nothing when there is none, while writing may create
// one. A write can therefore reach beyond its own value: a new key makes the login, the token and
// the WireGuard keys sealed under the lost one go.
std::optional<QByteArray> BackendSettings::secretKey(const QString &valueName, SecretUse use)
{
    const InstallationKey installationKey(fileName());
    if (use == SecretUse::Read)
        return installationKey.load();
    bool created = false;
    const std::optional<QByteArray> key = installationKey.loadOrCreate(&created);
    if (!key) {
        qWarning() << "Not storing" << valueName << ": no key for the stored secrets";
        return std::nullopt;
    }
    // This has to run before the caller stores its value; later, it could delete a secret just
    // sealed under the new key.
    if (created)
        removeSecretsOfLostKey();
    return key;
}

std::optional<Salsa20> BackendSettings::makeSecretCipher(const QString &valueName, SecretUse use)
{
    const std::optional<QByteArray> key = secretKey(valueName, use);
    return key ? InstallationKey::cipherFor(*key, valueName) : std::nullopt;
}

// Seals plain for the one name it will be stored under, and openSecret has to be given that same
// name. On nullopt the reason is already logged, and the caller just leaves the store alone.
std::optional<QString> BackendSettings::sealSecret(
    const QString &valueName, const QByteArray &plain)
{
    const std::optional<QByteArray> key = secretKey(valueName, SecretUse::Write);
    if (!key)
        return std::nullopt;
    const std::optional<SecretBox> box = InstallationKey::boxFor(*key, valueName);
    const QString sealed = box ? box->seal(plain) : QString();
    if (sealed.isEmpty()) {
        qWarning() << "Not storing" << valueName << ": it cannot be sealed";
        return std::nullopt;
    }
    return sealed;
}

// Tells the forms apart by type and content: a string that SecretBox recognises is checked on
// opening, and anything else that is not empty is taken for the older form. An absent value, a
// missing key and a failed check all give nullopt.
std::optional<QByteArray> BackendSettings::openSecret(
    const QString &valueName, const QVariant &stored, OlderForm olderForm)
{
    if (stored.toByteArray().isEmpty())
        return std::nullopt;
    if (stored.userType() == QMetaType::QString && SecretBox::isSealed(stored.toString())) {
        const std::optional<QByteArray> key = secretKey(valueName, SecretUse::Read);
        const std::optional<SecretBox> box
            = key ? InstallationKey::boxFor(*key, valueName) : std::nullopt;
        if (!box)
            return std::nullopt;
        const std::optional<QByteArray> plain = box->open(stored.toString());
        if (!plain)
            qWarning() << "Ignoring the damaged stored secret" << valueName;
        return plain;
    }
    // The older form: a key stream fixed for the value's name, no check.
    const std::optional<Salsa20> cipher = makeSecretCipher(valueName, SecretUse::Read);
    if (!cipher)
        return std::nullopt;
    const QByteArray enciphered = olderForm == OlderForm::Base64
        ? QByteArray::fromBase64(stored.toByteArray())
        : stored.toByteArray();
    // Running the same key stream over the bytes again undoes it. With a wrong key this still
    // returns bytes, not an error.
    return cipher->process(enciphered);
}

void BackendSettings::removeSecretsOfLostKey()
{
    // Values stored under a key that is gone would decipher to garbage, and
    // the token and the keys carry no check that could tell.
    TopLevelScope topLevel(store());
    store().remove(credentialsName);
    store().remove(securityTokenName);
    store().remove(wireGuardKeyName);
    // childGroups lists the groups directly below the current one, here the numbered elements, so
    // the group is entered first. From each element just the key goes; its address, ports and
    // comment stay.
    store().beginGroup(QStringLiteral("server-sites/dedicated-ip"));
    for (const QString &element : store().childGroups())
        store().remove(element + QStringLiteral("/dedicatedIpWireGuardPrivateKey"));
    store().endGroup();
}

void BackendSettings::setLoginCredentials(const QString &username, const QString &password)
{
    QJsonObject credentials;
    credentials.insert(QStringLiteral("username"), username);
    credentials.insert(QStringLiteral("password"), password);
    const std::optional<QString> sealed
        = sealSecret(credentialsName, QJsonDocument(credentials).toBinaryData());
    if (!sealed)
        return;
    TopLevelScope topLevel(store());
    store().setValue(credentialsName, *sealed);
}

QJsonObject BackendSettings::loginCredentials()
{
    QVariant stored;
    {
        TopLevelScope topLevel(store());
        stored = store().value(credentialsName);
    }
    const std::optional<QByteArray> plain = openSecret(credentialsName, stored, OlderForm::Base64);
    if (!plain)
        return QJsonObject();
    // Validate turns bytes that are not binary JSON, such as an older value deciphered with
    // another key, into a null document, whose object is empty. That looks the same to callers as
    // nothing stored.
    return QJsonDocument::fromBinaryData(*plain, QJsonDocument::Validate).object();
}

QString BackendSettings::loginUsername()
{
    return loginCredentials().value(QStringLiteral("username")).toString();
}

QString BackendSettings::loginPassword()
{
    return loginCredentials().value(QStringLiteral("password")).toString();
}

// Counts what can be opened, not what is stored. Credentials with an empty username and password
// still have two members and count as present.
bool BackendSettings::hasLoginCredentials()
{
    return !loginCredentials().isEmpty();
}

bool BackendSettings::isLoggedIn()
{
    return hasLoginCredentials();
}

void BackendSettings::removeLoginCredentials()
{
    TopLevelScope topLevel(store());
    store().remove(credentialsName);
}

void BackendSettings::setSecurityToken(const QString &token)
{
    const QByteArray plain = token.toLocal8Bit();
    // An empty token is what logging out stores; it needs no key.
    QVariant value = QByteArray();
    if (!plain.isEmpty()) {
        const std::optional<QString> sealed = sealSecret(securityTokenName, plain);
        if (!sealed)
            return;
        value = *sealed;
    }
    TopLevelScope topLevel(store());
    store().setValue(securityTokenName, value);
}

QString BackendSettings::securityToken()
{
    QVariant stored;
    {
        TopLevelScope topLevel(store());
        stored = store().value(securityTokenName);
    }
    const std::optional<QByteArray> plain = openSecret(securityTokenName, stored, OlderForm::Bytes);
    // Passing constData() makes the conversion stop at the first zero byte.
    return plain ? QString::fromLocal8Bit(plain->constData()) : QString();
}

bool BackendSettings::hasSecurityToken()
{
    return !securityToken().isEmpty();
}

void BackendSettings::setWireGuardPrivateKey(const QString &key)
{
    const std::optional<QString> sealed = sealSecret(wireGuardKeyName, key.toUtf8());
    if (!sealed)
        return;
    // Written relative to the store's current group, while the name used for sealing is the full
    // path; the two agree only while that group is "preferences".
    store().setValue(QStringLiteral("wireGuard-encrypted-priKey"), *sealed);
}

// Reading can also write: when no key is stored, or the stored one does not open, a new one is
// generated, stored in its place and returned, even if storing it failed.
QString BackendSettings::wireGuardPrivateKey()
{
    const std::optional<QByteArray> stored = openSecret(wireGuardKeyName,
        store().value(QStringLiteral("wireGuard-encrypted-priKey")), OlderForm::Base64);
    if (stored && !stored->isEmpty())
        return QString::fromUtf8(*stored);

    const WireGuardKeyGenerator &generate = wireGuardKeyGenerator();
    const QString key = generate ? generate() : QString();
    if (key.isEmpty()) {
        qWarning() << "WireGuard: could not make a private key";
        return QString();
    }
    setWireGuardPrivateKey(key);
    return key;
}

void BackendSettings::setWireGuardKeyGenerator(WireGuardKeyGenerator generator)
{
    wireGuardKeyGenerator() = std::move(generator);
}
