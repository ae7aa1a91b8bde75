// The stored dedicated IPs and personal WireGuard servers of BackendSettings.
#include "settings/BackendSettings.h"

#include "model/WireGuardConfig.h"
#include "settings/DedicatedIpEntry.h"
#include "settings/SecretBox.h"

#include <QDebug>

namespace {

const QString dedicatedIpArray = QStringLiteral("server-sites/dedicated-ip");
const QString customConfigArray = QStringLiteral("server-sites/wireguardcustomconfig");
const QString dedicatedKeyKey = QStringLiteral("dedicatedIpWireGuardPrivateKey");
const QString customConfigKey = QStringLiteral("wireguard-config");

// An element's value by its path from the top of the file, elements numbered
// from 1 as in the file; each secret's cipher is made for this name.
QString elementValueName(const QString &array, int index, const QString &key)
{
    return QStringLiteral("%1/%2/%3").arg(array).arg(index + 1).arg(key);
}

// Text up to its first zero byte, as the stored forms are read.
QString utf8Text(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes.constData());
}

std::optional<WireGuardConfig> validConfig(
    const QString &countryCode, const QString &comment, const QString &text)
{
    try {
        return WireGuardConfig(countryCode, comment, text);
    } catch (const WireGuardException &) {
        return std::nullopt;
    }
}

} // namespace

QList<DedicatedIpEntry> BackendSettings::dedicatedIpEntries()
{
    if (!hasConfigDir())
        return {};
    QList<DedicatedIpEntry> entries;
    TopLevelScope topLevel(store());
    const int size = readableArraySize(dedicatedIpArray);
    store().beginReadArray(dedicatedIpArray);
    for (int index = 0; index < size; ++index) {
        store().setArrayIndex(index);
        DedicatedIpEntry entry;
        entry.countryCode = stringValue(QStringLiteral("country-code"), entry.countryCode);
        entry.comment = stringValue(QStringLiteral("comment"), entry.comment);
        entry.serverManaged = boolValue(QStringLiteral("server-managed"), entry.serverManaged);
        entry.ipAddress = stringValue(QStringLiteral("ip-address"), entry.ipAddress);
        entry.openVpnProtocol = stringValue(QStringLiteral("protocol"), entry.openVpnProtocol);
        entry.openVpnPort = intValue(QStringLiteral("port"), entry.openVpnPort);
        entry.wireGuardSupported
            = boolValue(QStringLiteral("dedicatedIpWireGuardSupport"), entry.wireGuardSupported);
        entry.wireGuardPort
            = intValue(QStringLiteral("dedicatedWireGuardPort"), entry.wireGuardPort);
        entry.openConnectSupported = boolValue(
            QStringLiteral("dedicatedIpOpenConnectSupport"), entry.openConnectSupported);
        const int openConnectPort = intValue(QStringLiteral("dedicatedOpenConnectPort"), -1);
        if (openConnectPort != -1)
            entry.openConnectPort = openConnectPort;
        entry.openVpnSupported
            = boolValue(QStringLiteral("dedicatedIpOpenVpnSupport"), entry.openVpnSupported);
        // Without the installation key, or changed, the key data reads as absent.
        if (const std::optional<QByteArray> key
            = openSecret(elementValueName(dedicatedIpArray, index, dedicatedKeyKey),
                store().value(dedicatedKeyKey), OlderForm::Bytes))
            entry.wireGuardKeyData = *key;
        entries.append(entry);
    }
    store().endArray();
    return entries;
}

void BackendSettings::setDedicatedIpEntries(const QList<DedicatedIpEntry> &entries)
{
    // Every key is sealed before anything is removed.
    QList<QVariant> keys;
    for (int index = 0; index < entries.size(); ++index) {
        const QByteArray &plain = entries.at(index).wireGuardKeyData;
        if (plain.isEmpty()) {
            keys.append(QByteArray());
            continue;
        }
        const std::optional<QString> sealed
            = sealSecret(elementValueName(dedicatedIpArray, index, dedicatedKeyKey), plain);
        if (!sealed) {
            qWarning() << "Not storing the dedicated IPs: their WireGuard keys cannot be "
                          "enciphered";
            return;
        }
        keys.append(*sealed);
    }

    TopLevelScope topLevel(store());
    store().remove(dedicatedIpArray);
    store().beginWriteArray(dedicatedIpArray);
    for (int index = 0; index < entries.size(); ++index) {
        const DedicatedIpEntry &entry = entries.at(index);
        store().setArrayIndex(index);
        store().setValue(QStringLiteral("country-code"), entry.countryCode);
        store().setValue(QStringLiteral("comment"), entry.comment);
        store().setValue(QStringLiteral("server-managed"), entry.serverManaged);
        store().setValue(QStringLiteral("ip-address"), entry.ipAddress);
        store().setValue(QStringLiteral("protocol"), entry.openVpnProtocol);
        store().setValue(QStringLiteral("port"), entry.openVpnPort);
        store().setValue(QStringLiteral("dedicatedIpWireGuardSupport"), entry.wireGuardSupported);
        store().setValue(QStringLiteral("dedicatedWireGuardPort"), entry.wireGuardPort);
        store().setValue(
            QStringLiteral("dedicatedIpOpenConnectSupport"), entry.openConnectSupported);
        if (entry.openConnectPort)
            store().setValue(QStringLiteral("dedicatedOpenConnectPort"), *entry.openConnectPort);
        store().setValue(QStringLiteral("dedicatedIpOpenVpnSupport"), entry.openVpnSupported);
        store().setValue(dedicatedKeyKey, keys.at(index));
    }
    store().endArray();
}

void BackendSettings::setDedicatedIpWireGuardKeyData(
    const DedicatedIpMatcher &matches, const QByteArray &keyData)
{
    const QList<DedicatedIpEntry> entries = dedicatedIpEntries();
    for (int index = 0; index < entries.size(); ++index) {
        if (!matches(entries.at(index)))
            continue;
        const QString name = elementValueName(dedicatedIpArray, index, dedicatedKeyKey);
        QVariant value = QByteArray();
        if (!keyData.isEmpty()) {
            const std::optional<QString> sealed = sealSecret(name, keyData);
            if (!sealed)
                return;
            value = *sealed;
        }
        TopLevelScope topLevel(store());
        store().setValue(name, value);
        return;
    }
}

QList<WireGuardConfig> BackendSettings::wireGuardCustomConfigs()
{
    if (!hasConfigDir())
        return {};
    struct StoredEntry {
        QString countryCode;
        QString comment;
        QVariant config;
    };
    QList<StoredEntry> stored;
    {
        TopLevelScope topLevel(store());
        const int size = readableArraySize(customConfigArray);
        store().beginReadArray(customConfigArray);
        for (int index = 0; index < size; ++index) {
            store().setArrayIndex(index);
            stored.append({ stringValue(QStringLiteral("country-code"), QString()),
                stringValue(QStringLiteral("comment"), QString()),
                store().value(customConfigKey) });
        }
        store().endArray();
    }

    QList<WireGuardConfig> configs;
    QList<int> plainElements;
    for (int index = 0; index < stored.size(); ++index) {
        const StoredEntry &entry = stored.at(index);
        std::optional<WireGuardConfig> config;
        if (const std::optional<QByteArray> text
            = openSecret(elementValueName(customConfigArray, index, customConfigKey), entry.config,
                OlderForm::Base64))
            config = validConfig(entry.countryCode, entry.comment, utf8Text(*text));
        if (!config && !SecretBox::isSealed(entry.config.toString())) {
            // Older versions stored the text as plain base64.
            config = validConfig(entry.countryCode, entry.comment,
                utf8Text(QByteArray::fromBase64(entry.config.toByteArray())));
            if (config)
                plainElements.append(index);
        }
        if (!config) {
            qDebug().noquote() << "Warning: wireguard configuration not valid: "
                                  "WireGuard configuration is not valid.";
            continue;
        }
        configs.append(*config);
    }

    // The plain entries hold private keys in the clear: store them sealed.
    for (int index : plainElements) {
        const QString name = elementValueName(customConfigArray, index, customConfigKey);
        const std::optional<QString> sealed
            = sealSecret(name, QByteArray::fromBase64(stored.at(index).config.toByteArray()));
        if (!sealed)
            break;
        TopLevelScope topLevel(store());
        store().setValue(name, *sealed);
    }
    return configs;
}

void BackendSettings::setWireGuardCustomConfigs(const QList<WireGuardConfig> &configs)
{
    // Every text is sealed before anything is removed.
    QList<QString> texts;
    for (int index = 0; index < configs.size(); ++index) {
        const std::optional<QString> sealed
            = sealSecret(elementValueName(customConfigArray, index, customConfigKey),
                configs.at(index).configText().toUtf8());
        if (!sealed) {
            qWarning() << "Not storing the WireGuard configurations: they cannot be enciphered";
            return;
        }
        texts.append(*sealed);
    }

    TopLevelScope topLevel(store());
    store().remove(customConfigArray);
    store().beginWriteArray(customConfigArray);
    for (int index = 0; index < configs.size(); ++index) {
        store().setArrayIndex(index);
        store().setValue(QStringLiteral("country-code"), configs.at(index).countryCode());
        store().setValue(QStringLiteral("comment"), configs.at(index).comment());
        store().setValue(customConfigKey, texts.at(index));
    }
    store().endArray();
}

void BackendSettings::clearAccountData()
{
    removeLoginCredentials();
    setSecurityToken(QString());
    setDedicatedIpEntries({});
    setWireGuardCustomConfigs({});
    removeConfigDownloadDate();
    removeNextDueDate();
}
