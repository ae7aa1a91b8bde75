// The secret values of BackendSettings: login credentials, security token and
// WireGuard private keys, stored enciphered under the installation's key.
#include "settings/BackendSettings.h"

#include "settings/InstallationKey.h"

#include <QDebug>
#include <QJsonDocument>

namespace {

const QString credentialsName = QStringLiteral("login/credentials");
const QString securityTokenName = QStringLiteral("login/security-token");
const QString wireGuardKeyName = QStringLiteral("preferences/wireGuard-encrypted-priKey");

BackendSettings::WireGuardKeyGenerator &wireGuardKeyGenerator()
{
    static BackendSettings::WireGuardKeyGenerator generator;
    return generator;
}

} // namespace

std::optional<Salsa20> BackendSettings::makeSecretCipher(const QString &valueName, SecretUse use)
{
    const InstallationKey installationKey(fileName());
    if (use == SecretUse::Read) {
        const std::optional<QByteArray> key = installationKey.load();
        return key ? InstallationKey::cipherFor(*key, valueName) : std::nullopt;
    }
    bool created = false;
    const std::optional<QByteArray> key = installationKey.loadOrCreate(&created);
    if (!key) {
        qWarning() << "Not storing" << valueName << ": no key for the stored secrets";
        return std::nullopt;
    }
    if (created)
        removeSecretsOfLostKey();
    return InstallationKey::cipherFor(*key, valueName);
}

void BackendSettings::removeSecretsOfLostKey()
{
    // Values stored under a key that is gone would decipher to garbage, and
    // the token and the keys carry no check that could tell.
    TopLevelScope topLevel(store());
    store().remove(credentialsName);
    store().remove(securityTokenName);
    store().remove(wireGuardKeyName);
    store().beginGroup(QStringLiteral("server-sites/dedicated-ip"));
    for (const QString &element : store().childGroups())
        store().remove(element + QStringLiteral("/dedicatedIpWireGuardPrivateKey"));
    store().endGroup();
}

void BackendSettings::setLoginCredentials(const QString &username, const QString &password)
{
    const std::optional<Salsa20> cipher = makeSecretCipher(credentialsName, SecretUse::Write);
    if (!cipher)
        return;
    QJsonObject credentials;
    credentials.insert(QStringLiteral("username"), username);
    credentials.insert(QStringLiteral("password"), password);
    const QByteArray plain = QJsonDocument(credentials).toBinaryData();
    TopLevelScope topLevel(store());
    store().setValue(credentialsName, QString::fromLatin1(cipher->process(plain).toBase64()));
}

QJsonObject BackendSettings::loginCredentials()
{
    QByteArray stored;
    {
        TopLevelScope topLevel(store());
        stored = store().value(credentialsName).toString().toUtf8();
    }
    if (stored.isEmpty())
        return QJsonObject();
    const std::optional<Salsa20> cipher = makeSecretCipher(credentialsName, SecretUse::Read);
    if (!cipher)
        return QJsonObject();
    const QByteArray plain = cipher->process(QByteArray::fromBase64(stored));
    return QJsonDocument::fromBinaryData(plain, QJsonDocument::Validate).object();
}

QString BackendSettings::loginUsername()
{
    return loginCredentials().value(QStringLiteral("username")).toString();
}

QString BackendSettings::loginPassword()
{
    return loginCredentials().value(QStringLiteral("password")).toString();
}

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
    QByteArray enciphered;
    // An empty token is what logging out stores; it needs no key.
    if (!plain.isEmpty()) {
        const std::optional<Salsa20> cipher = makeSecretCipher(securityTokenName, SecretUse::Write);
        if (!cipher)
            return;
        enciphered = cipher->process(plain);
    }
    TopLevelScope topLevel(store());
    store().setValue(securityTokenName, enciphered);
}

QString BackendSettings::securityToken()
{
    QByteArray stored;
    {
        TopLevelScope topLevel(store());
        stored = store().value(securityTokenName).toByteArray();
    }
    if (stored.isEmpty())
        return QString();
    const std::optional<Salsa20> cipher = makeSecretCipher(securityTokenName, SecretUse::Read);
    if (!cipher)
        return QString();
    return QString::fromLocal8Bit(cipher->process(stored).constData());
}

bool BackendSettings::hasSecurityToken()
{
    QByteArray stored;
    {
        TopLevelScope topLevel(store());
        stored = store().value(securityTokenName).toByteArray();
    }
    return !stored.isEmpty() && InstallationKey(fileName()).load().has_value();
}

void BackendSettings::setWireGuardPrivateKey(const QString &key)
{
    const std::optional<Salsa20> cipher = makeSecretCipher(wireGuardKeyName, SecretUse::Write);
    if (!cipher)
        return;
    store().setValue(QStringLiteral("wireGuard-encrypted-priKey"),
        QString::fromLatin1(cipher->process(key.toUtf8()).toBase64()));
}

QString BackendSettings::wireGuardPrivateKey()
{
    const QByteArray stored
        = store().value(QStringLiteral("wireGuard-encrypted-priKey")).toString().toUtf8();
    if (!stored.isEmpty()) {
        if (const std::optional<Salsa20> cipher
            = makeSecretCipher(wireGuardKeyName, SecretUse::Read))
            return QString::fromUtf8(cipher->process(QByteArray::fromBase64(stored)));
    }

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
