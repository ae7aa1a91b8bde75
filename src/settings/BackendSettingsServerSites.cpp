// The stored dedicated IPs and personal WireGuard servers of BackendSettings.
#include "settings/BackendSettings.h"

#include "model/WireGuardConfig.h"
#include "settings/DedicatedIpEntry.h"
#include "settings/SecretBox.h"

#include <QDebug>
#include <algorithm>

namespace {

const QString dedicatedIpArray = QStringLiteral("server-sites/dedicated-ip");
const QString customConfigArray = QStringLiteral("server-sites/wireguardcustomconfig");
// removeSecretsOfLostKey spells out this name and the array's again, so a change here has to be
// made there too.
const QString dedicatedKeyKey = QStringLiteral("dedicatedIpWireGuardPrivateKey");
const QString customConfigKey = QStringLiteral("wireguard-config");

// An element's value by its path from the top of the file, elements numbered
// from 1 as in the file; each secret's cipher is made for this name.
QString elementValueName(const QString &array, int index, const QString &key)
{
    // Index 0 of the dedicated IPs gives
    // "server-sites/dedicated-ip/1/dedicatedIpWireGuardPrivateKey". A secret is thus tied to its
    // position and has to be sealed again when its element moves.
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
    // WireGuardConfig refuses text by throwing from its constructor. Here that becomes an empty
    // result, which storedCustomConfigs also uses to find out which form a stored text has.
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
        // The defaults below come from the fresh entry itself, so DedicatedIpEntry decides what an
        // absent value means.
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
        // -1 marks an absent port and leaves openConnectPort empty, so a default is not mistaken
        // for a stored choice.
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
        // Appended even when its key could not be opened: setDedicatedIpWireGuardKeyData takes the
        // position in this list for the position in the file.
        entries.append(entry);
    }
    store().endArray();
    return entries;
}

// The key data goes into the maps in the clear, under the name that replaceArray is told to seal.
// keptElements holds the zero-based positions of stored elements to carry over beside the new
// ones.
void BackendSettings::setDedicatedIpEntries(
    const QList<DedicatedIpEntry> &entries, const QList<int> &keptElements)
{
    QList<QVariantMap> elements;
    for (const DedicatedIpEntry &entry : entries) {
        QVariantMap values {
            { QStringLiteral("country-code"), entry.countryCode },
            { QStringLiteral("comment"), entry.comment },
            { QStringLiteral("server-managed"), entry.serverManaged },
            { QStringLiteral("ip-address"), entry.ipAddress },
            { QStringLiteral("protocol"), entry.openVpnProtocol },
            { QStringLiteral("port"), entry.openVpnPort },
            { QStringLiteral("dedicatedIpWireGuardSupport"), entry.wireGuardSupported },
            { QStringLiteral("dedicatedWireGuardPort"), entry.wireGuardPort },
            { QStringLiteral("dedicatedIpOpenConnectSupport"), entry.openConnectSupported },
            { QStringLiteral("dedicatedIpOpenVpnSupport"), entry.openVpnSupported },
            { dedicatedKeyKey, entry.wireGuardKeyData },
        };
        if (entry.openConnectPort)
            values.insert(QStringLiteral("dedicatedOpenConnectPort"), *entry.openConnectPort);
        elements.append(values);
    }
    if (!replaceArray(dedicatedIpArray, dedicatedKeyKey, OlderForm::Bytes, elements, keptElements))
        qWarning() << "Not storing the dedicated IPs: their WireGuard keys cannot be enciphered";
}

// Changes one value of the first matching entry and leaves the other entries as they are. Without
// a match, or if sealing fails, the new key data is not written.
void BackendSettings::setDedicatedIpWireGuardKeyData(
    const DedicatedIpMatcher &matches, const QByteArray &keyData)
{
    const QList<DedicatedIpEntry> entries = dedicatedIpEntries();
    for (int index = 0; index < entries.size(); ++index) {
        if (!matches(entries.at(index)))
            continue;
        const QString name = elementValueName(dedicatedIpArray, index, dedicatedKeyKey);
        // Empty key data is stored as an empty byte array, which openSecret reads as absent, so
        // clearing a key needs no installation key.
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

// Gives one result per stored element, empty where no form could be read, so a position here is
// also the position in the file. Positions of entries found as plain base64 are appended to
// plainElements, which must not be null.
QList<std::optional<WireGuardConfig>> BackendSettings::storedCustomConfigs(
    QList<int> *plainElements)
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

    QList<std::optional<WireGuardConfig>> configs;
    for (int index = 0; index < stored.size(); ++index) {
        const StoredEntry &entry = stored.at(index);
        std::optional<WireGuardConfig> config;
        if (const std::optional<QByteArray> text
            = openSecret(elementValueName(customConfigArray, index, customConfigKey), entry.config,
                OlderForm::Base64))
            config = validConfig(entry.countryCode, entry.comment, utf8Text(*text));
        // A plain entry has already been through openSecret as the older enciphered form: its
        // decoded text was run through the cipher, came out as noise and was refused by
        // validConfig. Decoding it without the cipher then gives the real text. A sealed value is
        // not tried this way.
        if (!config && !SecretBox::isSealed(entry.config.toString())) {
            // Older versions stored the text as plain base64.
            config = validConfig(entry.countryCode, entry.comment,
                utf8Text(QByteArray::fromBase64(entry.config.toByteArray())));
            if (config)
                plainElements->append(index);
        }
        if (!config)
            qDebug().noquote() << "Warning: wireguard configuration not valid: "
                                  "WireGuard configuration is not valid.";
        configs.append(config);
    }
    return configs;
}

QList<WireGuardConfig> BackendSettings::wireGuardCustomConfigs()
{
    QList<int> plainElements;
    const QList<std::optional<WireGuardConfig>> stored = storedCustomConfigs(&plainElements);
    QList<WireGuardConfig> configs;
    for (const std::optional<WireGuardConfig> &config : stored) {
        if (config)
            configs.append(*config);
    }

    // The plain entries hold private keys in the clear: store them sealed.
    for (int index : plainElements) {
        const QString name = elementValueName(customConfigArray, index, customConfigKey);
        // The optional can be dereferenced because plainElements receives just the positions whose
        // text made a valid configuration.
        const std::optional<QString> sealed
            = sealSecret(name, stored.at(index)->configText().toUtf8());
        // The configurations are already in the result, so stopping affects the store alone;
        // entries left plain are found again on the next call.
        if (!sealed)
            break;
        TopLevelScope topLevel(store());
        store().setValue(name, *sealed);
    }
    return configs;
}

// Unlike wireGuardCustomConfigs, this seals nothing, so counting leaves the stored entries as they
// are.
int BackendSettings::unreadableWireGuardCustomConfigCount()
{
    QList<int> plainElements;
    const QList<std::optional<WireGuardConfig>> stored = storedCustomConfigs(&plainElements);
    return static_cast<int>(std::count(stored.cbegin(), stored.cend(), std::nullopt));
}

// The new list replaces every readable entry, so a readable server that the caller leaves out is
// deleted, while the unreadable ones are passed on as kept elements.
void BackendSettings::setWireGuardCustomConfigs(const QList<WireGuardConfig> &configs)
{
    // What cannot be read now is kept: it may read again with a later version,
    // and its private key is nowhere else.
    QList<int> plainElements;
    QList<int> unreadable;
    const QList<std::optional<WireGuardConfig>> stored = storedCustomConfigs(&plainElements);
    for (int index = 0; index < stored.size(); ++index) {
        if (!stored.at(index))
            unreadable.append(index);
    }

    QList<QVariantMap> elements;
    for (const WireGuardConfig &config : configs)
        elements.append({ { QStringLiteral("country-code"), config.countryCode() },
            { QStringLiteral("comment"), config.comment() },
            { customConfigKey, config.configText().toUtf8() } });
    if (!replaceArray(customConfigArray, customConfigKey, OlderForm::Base64, elements, unreadable))
        qWarning() << "Not storing the WireGuard configurations: they cannot be enciphered";
}

// Builds the new array in memory and writes it at the end, so both false returns come before the
// stored array is replaced. The places are fixed first, because a secret is sealed for its final
// place. The elements passed in carry their secret in the clear, under the name secretKey.
bool BackendSettings::replaceArray(const QString &array, const QString &secretKey,
    OlderForm olderForm, const QList<QVariantMap> &elements, const QList<int> &keptElements)
{
    int size = 0;
    {
        TopLevelScope topLevel(store());
        size = readableArraySize(array);
    }
    // Kept elements stay in their places; the new ones fill the others in
    // order and follow the last. from holds each place's stored element, or -1.
    QList<int> from;
    // New element n is noted as -1 - n, so 0 becomes -1 and 1 becomes -2, apart from stored
    // positions, which are 0 or more. With three stored elements, position 2 kept and one new
    // element, from becomes {-1, 2}: the new one takes place 0, position 1 is dropped, and the
    // kept one moves from 2 to 1.
    int next = 0;
    for (int index = 0; index < size; ++index) {
        if (keptElements.contains(index))
            from.append(index);
        else if (next < elements.size())
            from.append(-1 - next++);
    }
    while (next < elements.size())
        from.append(-1 - next++);

    // Every secret is sealed before anything is removed, and before the kept
    // elements are read: a new installation key removes the secrets it cannot read.
    QList<QVariantMap> layout;
    for (int place = 0; place < from.size(); ++place) {
        if (from.at(place) >= 0) {
            // An empty map holds the kept element's place until its stored values are read below.
            layout.append(QVariantMap());
            continue;
        }
        QVariantMap values = elements.at(-1 - from.at(place));
        const QByteArray plain = values.value(secretKey).toByteArray();
        // The plain secret is taken out of the map before sealing, so an empty one is stored as an
        // empty byte array without asking for a key.
        values.insert(secretKey, QByteArray());
        if (!plain.isEmpty()) {
            const std::optional<QString> sealed
                = sealSecret(elementValueName(array, place, secretKey), plain);
            if (!sealed)
                return false;
            values.insert(secretKey, *sealed);
        }
        layout.append(values);
    }

    {
        TopLevelScope topLevel(store());
        store().beginReadArray(array);
        for (int place = 0; place < from.size(); ++place) {
            if (from.at(place) < 0)
                continue;
            store().setArrayIndex(from.at(place));
            // Copies each key found directly in the element, whether or not this code knows it, in
            // its stored form.
            for (const QString &key : store().childKeys())
                layout[place].insert(key, store().value(key));
        }
        store().endArray();
    }

    // A kept element that moves is sealed again for its new place, whose
    // name its key is made of; one that cannot be read goes as it is.
    for (int place = 0; place < from.size(); ++place) {
        if (from.at(place) < 0 || from.at(place) == place)
            continue;
        // Opened under the old place's name and sealed under the new one; with from as {-1, 2},
        // the names are numbered 3 and 2. A value in the older form comes out sealed.
        const std::optional<QByteArray> plain
            = openSecret(elementValueName(array, from.at(place), secretKey),
                layout.at(place).value(secretKey), olderForm);
        if (!plain || plain->isEmpty())
            continue;
        const std::optional<QString> sealed
            = sealSecret(elementValueName(array, place, secretKey), *plain);
        if (!sealed)
            return false;
        layout[place].insert(secretKey, *sealed);
    }

    TopLevelScope topLevel(store());
    // Removing the array first drops elements beyond the new length and keys that the new maps
    // lack, which setValue alone would leave behind. endArray then records the size from the
    // highest index set.
    store().remove(array);
    store().beginWriteArray(array);
    for (int place = 0; place < layout.size(); ++place) {
        store().setArrayIndex(place);
        const QVariantMap &values = layout.at(place);
        for (auto value = values.cbegin(); value != values.cend(); ++value)
            store().setValue(value.key(), value.value());
    }
    store().endArray();
    return true;
}

// The first two steps need no installation key, so the credentials and the token go even when that
// key cannot be loaded. Personal WireGuard servers are not touched.
void BackendSettings::clearAccountData()
{
    removeLoginCredentials();
    setSecurityToken(QString());
    removeServerManagedDedicatedIps();
    removeConfigDownloadDate();
    removeNextDueDate();
}

// The user's entries are passed as kept elements with nothing new, so they close up. If the first
// and third of three elements are server-managed, own is {1}: that entry moves from position 1 to
// 0, and its key is sealed again.
void BackendSettings::removeServerManagedDedicatedIps()
{
    // The user's own entries and personal servers, with their keys, are
    // nowhere else; an element whose flag does not read counts as the user's.
    QList<int> own;
    int size = 0;
    {
        TopLevelScope topLevel(store());
        size = readableArraySize(dedicatedIpArray);
        store().beginReadArray(dedicatedIpArray);
        for (int index = 0; index < size; ++index) {
            store().setArrayIndex(index);
            if (!boolValue(QStringLiteral("server-managed"), false))
                own.append(index);
        }
        store().endArray();
    }
    // Nothing is server-managed, which includes an empty array, so there is nothing to rewrite.
    if (own.size() == size)
        return;
    if (!replaceArray(dedicatedIpArray, dedicatedKeyKey, OlderForm::Bytes, {}, own))
        qWarning() << "Keeping the account's dedicated IPs: the user's own keys cannot be "
                      "enciphered again";
}
