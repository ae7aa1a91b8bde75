/*
 * Reads the OpenVPN choice from its old top-level keys and turns it into connection parameters for
 * a site. migrateLegacyConnectSettings() drives the path: check that the keys are complete, read
 * them into an object, match ports and cipher to what the site offers, write the result, then
 * remove the old keys. setProtocol() records the proxy setting together with the protocol, and
 * connectVia() later picks the transport from that record, so the two stay in step.
 */
#include "serverlist/OpenVpn24ConnectionSettings.h"

#include "model/ConnectVia.h"
#include "model/TunnelType.h"
#include "serverlist/KelvoranServerSite.h"
#include "serverlist/OpenConnectConnectionParameters.h"
#include "serverlist/OpenVpnConnectionParameters.h"
#include "settings/BackendSettings.h"

#include <QDebug>
#include <QSettings>

namespace {

// A QSettings array: the first port lies under connect/OpenVPN24-ports/1/port, the entry count
// under connect/OpenVPN24-ports/size.
const QString portsKey = QStringLiteral("connect/OpenVPN24-ports");
const QString portKey = QStringLiteral("port");
const QString cipherKey = QStringLiteral("connect/OpenVPN24-cipher");
const QString protocolKey = QStringLiteral("connect/OpenVPN24-protocol");
const QString stunnelKey = QStringLiteral("connect/OpenVPN24-stunnel");
const QString shadowSocksKey = QStringLiteral("connect/OpenVPN24-shadowsocks");
const QString shadowSocksPortKey = QStringLiteral("connect/OpenVPN24-shadowsocks-port");
const QString openConnectProtocolKey = QStringLiteral("connect/protocol-openconnect");
const QString preferencesGroup = QStringLiteral("preferences");

// The server-list filters that show every server and only obfuscated ones.
constexpr int allFilterType = 1;
constexpr int obfuscateFilterType = 5;

void warnUnknownProxySetting(ProxySettings proxySetting)
{
    qWarning() << "Unknown switch value (ProxySettings): " << static_cast<int>(proxySetting);
}

// Never more entries than the file holds, so a damaged "size" cannot make the
// reader walk billions of absent ones.
int storedArraySize(QSettings &store, const QString &array)
{
    int highestElement = 0;
    store.beginGroup(array);
    // QSettings numbers array entries from 1, so the highest group name bounds the entry count; a
    // name that is no number counts as 0. With entries 1 and 2, a stored size of 2000000000 gives
    // 2 and a size of 1 gives 1.
    for (const QString &element : store.childGroups())
        highestElement = qMax(highestElement, element.toInt());
    store.endGroup();
    const int size = store.beginReadArray(array);
    store.endArray();
    return qMin(size, highestElement);
}

OpenVpnConfigCipherList obfuscatedOptions(const OpenVpnConfigCipherList &options)
{
    OpenVpnConfigCipherList obfuscated;
    for (const OpenVpnConfigCipher &option : options) {
        if (option.isObfuscated())
            obfuscated.append(option);
    }
    return obfuscated;
}

SecureTunnelMode secureTunnelModeOf(bool isSTunnel, bool isShadowSocks)
{
    // STunnel wins when both flags are set.
    if (isSTunnel)
        return SecureTunnelSTunnel;
    return isShadowSocks ? SecureTunnelShadowSocks : SecureTunnelNone;
}

} // namespace

OpenVpn24ConnectionSettings::OpenVpn24ConnectionSettings()
{
    // Goes through setProtocol(), so under a proxy even a fresh object holds TCP.
    setProtocol(ConnectVia::udp()->key());
}

OpenVpn24ConnectionSettings::OpenVpn24ConnectionSettings(const QString &cipher,
    const QString &protocol, const QList<int> &ports, bool isSTunnel, bool isShadowSocks,
    int shadowSocksPort)
    : m_cipher(cipher),
      m_ports(ports),
      m_isSTunnel(isSTunnel),
      m_isShadowSocks(isShadowSocks),
      m_shadowSocksPort(shadowSocksPort)
{
    setProtocol(protocol);
}

void OpenVpn24ConnectionSettings::setProtocol(const QString &protocol)
{
    // Read at each call and kept for connectVia(): a proxy setting changed later takes effect only
    // at the next setProtocol().
    m_proxySetting = BackendSettings().proxySettings();
    switch (m_proxySetting) {
    case ProxySettings::DIRECT:
        m_protocol = protocol;
        return;
    case ProxySettings::STEALTH:
    case ProxySettings::CUSTOM:
        m_protocol = ConnectVia::tcp()->key();
        return;
    }
    warnUnknownProxySetting(m_proxySetting);
    m_protocol = ConnectVia::udp()->key();
}

const ConnectVia *OpenVpn24ConnectionSettings::connectVia() const
{
    // The recorded proxy decides before the protocol text: "UDP" set under STEALTH was stored as
    // TCP, and the transport returned is the stealth one, not plain TCP.
    switch (m_proxySetting) {
    case ProxySettings::DIRECT:
        return ConnectVia::fromName(m_protocol);
    case ProxySettings::STEALTH:
        return ConnectVia::tcpWithStealthProxy();
    case ProxySettings::CUSTOM:
        return ConnectVia::tcpWithCustomProxy();
    }
    warnUnknownProxySetting(m_proxySetting);
    return ConnectVia::udp();
}

QString OpenVpn24ConnectionSettings::legacyCipherOrDefault(
    const OpenVpnConfigCipherList &options) const
{
    if (cipherNames(options).contains(m_cipher))
        return m_cipher;
    const QStringList selectable = selectableCipherNames(options);
    return selectable.isEmpty() ? QStringLiteral("AES-128-GCM") : selectable.first();
}

OpenVpnConfigCipherList OpenVpn24ConnectionSettings::matchingCipherOptions(
    const KelvoranServerSite &site, int filterType) const
{
    const ConnectVia *via = connectVia();
    QList<OpenVpnConfigCipherList> groups = cipherOptionGroups(site, via);
    if (filterType == obfuscateFilterType) {
        QList<OpenVpnConfigCipherList> singleObfuscated;
        for (const OpenVpnConfigCipherList &group : groups) {
            if (group.size() == 1 && group.first().isObfuscated())
                singleObfuscated.append(group);
        }
        groups = singleObfuscated;
    }
    // Also reached without the filter when the site has no groups; the returned list may be empty.
    if (groups.isEmpty())
        return obfuscatedOptions(site.openVpnCipherOptionsFor(via));
    // The stored ports are the key to the group: if their options are those of the second group,
    // that one is returned. Ports that fit no group fall to the first, which exists because the
    // empty case has returned above.
    const OpenVpnConfigCipherList wanted = site.openVpnCipherOptionsOnPorts(via, m_ports);
    for (const OpenVpnConfigCipherList &group : groups) {
        if (sameCipherOptions(group, wanted))
            return group;
    }
    return groups.first();
}

QSharedPointer<OpenVpnConnectionParameters>
OpenVpn24ConnectionSettings::toOpenVpnConnectionParameters(
    const KelvoranServerSite &site, int filterType) const
{
    const ConnectVia *via = connectVia();
    const OpenVpnConfigCipherList group = matchingCipherOptions(site, filterType);
    // A cipher the group lacks is replaced by the group's first selectable one before an option is
    // picked; with an empty group the name is AES-128-GCM and the option the empty one.
    const QString cipherName = legacyCipherOrDefault(group);
    // The empty option (port 0) when none offers the cipher.
    const OpenVpnConfigCipher option = pickCipherOption(group, cipherName);
    qDebug() << "ConnectionParameters for OpenVPN 2.4: "
             << "connectVia: " << via->key() << " - cipher: " << option.displayText() << " "
             << cipherName;
    // The 0 is the wsTunnelPort, for which there is no old key here; true turns the
    // routing-program check on.
    return QSharedPointer<OpenVpnConnectionParameters>::create(site, via, cipherName, option.port(),
        cipherOptionPorts(group), option.auth(), secureTunnelModeOf(m_isSTunnel, m_isShadowSocks),
        m_shadowSocksPort, 0, true);
}

bool OpenVpn24ConnectionSettings::hasLegacyOpenVpn24Settings(QSettings &store)
{
    const int count = store.beginReadArray(portsKey);
    bool everyPortStored = true;
    // Takes the stored size as it is, because the loop ends at the first gap: size 3 with entries
    // 1 and 2 gives false. An absent array has 0 entries and passes.
    for (int index = 0; index < count && everyPortStored; ++index) {
        store.setArrayIndex(index);
        everyPortStored = store.contains(portKey);
    }
    // The array must be closed before the lookups below, which would otherwise search inside it.
    store.endArray();
    return everyPortStored && store.contains(cipherKey) && store.contains(protocolKey)
        && store.contains(stunnelKey) && store.contains(shadowSocksKey);
}

OpenVpn24ConnectionSettings OpenVpn24ConnectionSettings::readLegacyOpenVpn24Settings(
    QSettings &store)
{
    QList<int> ports;
    // Counted before the array is opened, because the helper resolves the same name relative to
    // the current group.
    const int count = storedArraySize(store, portsKey);
    store.beginReadArray(portsKey);
    for (int index = 0; index < count; ++index) {
        store.setArrayIndex(index);
        ports.append(store.value(portKey).toInt());
    }
    store.endArray();
    return OpenVpn24ConnectionSettings(store.value(cipherKey).toString(),
        store.value(protocolKey).toString(), ports, store.value(stunnelKey, false).toBool(),
        store.value(shadowSocksKey, false).toBool(), store.value(shadowSocksPortKey, 0).toInt());
}

void OpenVpn24ConnectionSettings::removeLegacyOpenVpn24Settings(QSettings &store)
{
    for (const QString &key :
        { portsKey, cipherKey, protocolKey, stunnelKey, shadowSocksKey, shadowSocksPortKey })
        store.remove(key);
}

void migrateLegacyConnectSettings(
    QSettings &store, const TunnelType *tunnelType, const KelvoranServerSite &site)
{
    // Leaves the caller's group, since the old keys and the new group are addressed from the top
    // level.
    store.endGroup();
    // Must run before the removal below, which also takes keys that were incomplete and so not
    // carried over. tunnelType is dereferenced unchecked and must not be null.
    if (*tunnelType == *TunnelType::openVpn()
        && OpenVpn24ConnectionSettings::hasLegacyOpenVpn24Settings(store)) {
        OpenVpn24ConnectionSettings::readLegacyOpenVpn24Settings(store)
            .toOpenVpnConnectionParameters(site, allFilterType)
            ->writeSettings(store);
    }
    if (*tunnelType == *TunnelType::openConnect()) {
        const ConnectVia *connectVia
            = ConnectVia::fromName(store.value(openConnectProtocolKey).toString());
        OpenConnectConnectionParameters(site, connectVia, true).writeSettings(store);
    } else {
        OpenVpn24ConnectionSettings::removeLegacyOpenVpn24Settings(store);
    }
    // Without this the caller's next keys would land at the top level and its own endGroup() would
    // find no group open.
    store.beginGroup(preferencesGroup);
}
