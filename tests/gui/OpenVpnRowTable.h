/*
 * Drives data-driven tests of the OpenVPN rows on the connect screen. openVpnRowTable() lists the
 * cases: a site's name, a filter, a stored choice and the texts expected. For each row
 * storeOpenVpnRow() saves the choice and returns the site, the test brings a model to that state,
 * and compareOpenVpnRow() checks it. The small text functions turn each part of the model into one
 * string, offered values first and the selected one after '>', so that a single column covers
 * both. The choice has to be stored before the model reads the settings.
 */
#pragma once

#include "LogCapture.h"

#include "model/GuiServerFilter.h"
#include "model/OpenVpnConfigCipher.h"
#include "model/OpenVpnConnectionPreferences.h"
#include "model/ServerSiteDetails.h"
#include "qml/QmlGuiConnectModel.h"
#include "settings/GuiSettings.h"

#include <QMap>
#include <QSet>
#include <QTest>

namespace kelvoran::test {

inline OpenVpnConnectionDetails udp(int port, const QStringList &ciphers = { "AES-256-GCM" })
{
    return OpenVpnConnectionDetails(0, ciphers, port, "", 0, false);
}

// A stunnel port of 0 means the option has no stunnel, as with port 8080 of amsterdam().
inline OpenVpnConnectionDetails tcp(int port, const QStringList &ciphers,
    const QString &auth = QString(), int stunnelPort = 0, bool obfuscated = false)
{
    return OpenVpnConnectionDetails(1, ciphers, port, auth, stunnelPort, obfuscated);
}

// What the site supports follows from the lists: no OpenVPN options, ShadowSocks ports or
// WireGuard ports means that the matching flag is false. OpenConnect is on for each site made
// here.
inline ServerSiteDetails fakeSite(const QString &city,
    const QList<OpenVpnConnectionDetails> &openVpn, const QSet<int> &shadowSocksPorts = {},
    const QList<int> &wsTunnelPorts = {}, const QList<int> &wsTunnelOpenVpnPorts = {},
    ProxySettings proxy = ProxySettings::DIRECT, const QList<int> &wireGuardPorts = { 1443, 51820 },
    const QString &dedicatedIp = QString())
{
    // Also guards first() below, which must not be called on an empty list.
    const bool wireGuard = !wireGuardPorts.isEmpty();
    return ServerSiteDetails("NLD-" + (dedicatedIp.isEmpty() ? city : dedicatedIp), "NLD", city,
        OpenVpnDetails(openVpn, !shadowSocksPorts.isEmpty(), shadowSocksPorts),
        OpenConnectDetails({ ConnectVia::tcp(), ConnectVia::udp() }, 443),
        WireGuardDetails(wireGuardPorts, wireGuard ? wireGuardPorts.first() : 0),
        GeoLocation(QString(), 52.37, 4.90), proxy, QHostAddress(), false, dedicatedIp,
        !openVpn.isEmpty(), true, wireGuard, wsTunnelPorts, wsTunnelOpenVpnPorts, false);
}

// UDP 1194; TCP 443 with a digest and stunnel, 80 with stunnel and WsTunnel,
// 8080 obfuscated; ShadowSocks on two ports, WsTunnel on two ports.
inline ServerSiteDetails amsterdam()
{
    // The ShadowSocks and WsTunnel ports are given out of order, while the table expects them
    // ascending. The last list holds the OpenVPN ports that WsTunnel works with, here just 80.
    return fakeSite("Amsterdam",
        { udp(1194, { "AES-256-GCM", "AES-128-GCM" }),
            tcp(443, { "AES-256-GCM", "AES-128-GCM", "none" }, "SHA256", 8443),
            tcp(80, { "AES-256-GCM" }, "", 8080), tcp(8080, { "AES-128-GCM" }, "", 0, true) },
        { 8390, 8388 }, { 9443, 8458 }, { 80 });
}

// One UDP option only.
inline ServerSiteDetails utrecht()
{
    return fakeSite("Utrecht", { udp(1194) });
}

// Two UDP options, none obfuscated.
inline ServerSiteDetails leiden()
{
    return fakeSite("Leiden", { udp(1194), udp(1195) });
}

// Reached only through the stealth proxy.
inline ServerSiteDetails delft()
{
    return fakeSite("Delft", { tcp(443, { "AES-256-GCM" }, "", 8443) }, { 8388 }, {}, {},
        ProxySettings::STEALTH);
}

// An option that names no cipher at all.
inline ServerSiteDetails breda()
{
    return fakeSite("Breda", { udp(1194, {}) });
}

// TCP 443 twice: the site's options on port 443 are not one entry's options.
inline ServerSiteDetails gouda()
{
    // The two options on 443 differ in cipher and digest, so the port number alone cannot tell
    // them apart.
    return fakeSite("Gouda",
        { tcp(443, { "AES-256-GCM" }), tcp(443, { "AES-128-GCM" }, "SHA512"),
            tcp(80, { "AES-256-GCM" }) });
}

// A name that is not in the map gives a default-constructed site and no error, so a mistyped name
// in a row shows up only in the comparisons.
inline ServerSiteDetails namedSite(const QString &name)
{
    const QMap<QString, ServerSiteDetails> sites { { "amsterdam", amsterdam() },
        { "utrecht", utrecht() }, { "leiden", leiden() }, { "delft", delft() },
        { "breda", breda() }, { "gouda", gouda() } };
    return sites.value(name);
}

// Offered "UDP" and "TCP" with "TCP" selected give "UDP;TCP>TCP"; nothing offered and nothing
// selected give ">".
inline QString joined(const QStringList &texts, const QString &selected)
{
    return texts.join(';') + '>' + selected;
}

inline QString portLabels(const QmlGuiConnectModel &model)
{
    QStringList labels;
    for (int i = 0; i < model.openVpnPortCount(); ++i)
        labels << cipherOptionsLabel(model.openVpnPortOptionsAt(i));
    // The selected label comes from the selected group and not from an index, so a group of
    // several options can show as "Auto".
    return joined(labels, cipherOptionsLabel(model.selectedPortGroup()));
}

inline QString protocolTexts(const QmlGuiConnectModel &model)
{
    QStringList texts;
    for (int i = 0; i < model.openVpnProtocolCount(); ++i)
        texts << model.openVpnProtocolAt(i)->displayName();
    // The selection is asked for only when there are protocols to select from.
    return joined(texts,
        model.hasOpenVpnProtocols() ? model.selectedOpenVpnConnectVia()->displayName() : QString());
}

// Offered and checked, STunnel, ShadowSocks, WsTunnel: "SH-/S--".
inline QString tunnels(const QmlGuiConnectModel &model)
{
    // The position tells the tunnel and a dash means no: "SH-/S--" has STunnel and ShadowSocks
    // offered and only STunnel checked.
    const auto flag = [](bool on, char letter) { return on ? QChar(letter) : QChar('-'); };
    return QString() + flag(model.enableSTunnel(), 'S') + flag(model.enableShadowsocks(), 'H')
        + flag(model.enableWsstunnel(), 'W') + '/' + flag(model.checkSTunnel(), 'S')
        + flag(model.checkShadowsocks(), 'H') + flag(model.checkWsstunnel(), 'W');
}

inline QString numbers(const QVariantList &values, int index)
{
    QStringList texts;
    for (const QVariant &value : values)
        texts << QString::number(value.toInt());
    // An index outside the list, such as -1, leaves the part after '>' empty. Ports 8388 and 8390
    // with index 1 give "8388;8390>8390".
    return joined(texts, index >= 0 && index < values.size() ? texts.at(index) : QString());
}

inline QString wsTunnelPorts(const QmlGuiConnectModel &model)
{
    QStringList texts;
    for (int i = 0; i < model.wsTunnelPortCount(); ++i)
        texts << QString::number(model.wsTunnelPortAt(i));
    return joined(texts,
        model.hasWsTunnelPorts() ? QString::number(model.selectedWsTunnelPort()) : QString());
}

// " off" is added when the cipher cannot be chosen, so a disabled row never equals an enabled one
// with the same names.
inline QString ciphers(const QmlGuiConnectModel &model)
{
    return joined(model.cipherOpenVpnList(), model.cipherTextOpenVpn())
        + (model.enableCipherOpenVpnSelection() ? "" : " off");
}

// Several ports stand for the Auto entry, one port for an entry of its own. The modes, as the rows
// below use them: 0 none, 1 ShadowSocks, 2 STunnel, 3 WsTunnel.
inline void storeOpenVpn(const ServerSiteDetails &site, const ConnectVia *connectVia,
    const QString &cipher, const QList<int> &ports, int mode, int shadowSocksPort = 0,
    int wsTunnelPort = 8458)
{
    GuiSettings settings;
    // value(0) gives 0 for an empty port list where first() would not be allowed.
    OpenVpnConnectionPreferences(site, connectVia, cipher, QString(), ports.value(0), ports,
        SecureTunnelMode(mode), shadowSocksPort, wsTunnelPort)
        .save(settings);
}

// The OpenVPN rows of a site: the site, the list's filter and the stored
// choice, and what the rows then show.
inline void openVpnRowTable()
{
    // The names must match those in QFETCH and QTEST below, and each row must stream its values in
    // this order and with these types.
    QTest::addColumn<QString>("site");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("storedVia");
    QTest::addColumn<QString>("storedCipher");
    QTest::addColumn<QList<int>>("storedPorts");
    QTest::addColumn<int>("storedMode");
    QTest::addColumn<int>("storedShadowSocksPort");
    QTest::addColumn<int>("storedWsTunnelPort");
    QTest::addColumn<QString>("protocols");
    QTest::addColumn<QString>("ports");
    QTest::addColumn<QString>("ciphers");
    QTest::addColumn<QString>("tunnels");
    QTest::addColumn<QString>("shadowSocksPorts");
    QTest::addColumn<QString>("wsTunnelPorts");
    QTest::addColumn<QString>("warning");
    // The TCP entries of amsterdam(); a row appends '>' and its selected label.
    const QString tcpPorts = "Auto;443 ( SHA256 );80;8080 | ObsTCP";
    const QString ss = "8388;8390>8388";
    // WsTunnel is not offered on 443, hence the bare ">" in its column.
    QTest::newRow("stored TCP 443 with stunnel")
        << "amsterdam" << 1 << "TCP"
        << "AES-128-GCM" << QList<int> { 443 } << 2 << 8390 << 8458 << "UDP;TCP>TCP"
        << tcpPorts + ">443 ( SHA256 )"
        << "AES-128-GCM;AES-256-GCM;none>AES-128-GCM"
        << "SH-/S--"
        << "8388;8390>8390"
        << ">"
        << "";
    // The names are expected sorted, so AES-128-GCM comes first although the site lists
    // AES-256-GCM before it. The stored ShadowSocks port 0 falls back to 8388, the lowest.
    QTest::newRow("stored cipher not offered: first other than none")
        << "amsterdam" << 1 << "TCP"
        << "BF-CBC" << QList<int> { 443 } << 0 << 0 << 8458 << "UDP;TCP>TCP"
        << tcpPorts + ">443 ( SHA256 )"
        << "AES-128-GCM;AES-256-GCM;none>AES-128-GCM"
        << "SH-/---" << ss << ">"
        << "";
    QTest::newRow("one name overrides the stored one")
        << "amsterdam" << 1 << "TCP"
        << "AES-128-GCM" << QList<int> { 80 } << 0 << 0 << 8458 << "UDP;TCP>TCP" << tcpPorts + ">80"
        << "AES-256-GCM>AES-256-GCM"
        << "SHW/---" << ss << "8458;9443>8458"
        << "";
    QTest::newRow("WsTunnel on its OpenVPN port, stored port kept")
        << "amsterdam" << 1 << "TCP"
        << "AES-256-GCM" << QList<int> { 80 } << 3 << 0 << 9443 << "UDP;TCP>TCP" << tcpPorts + ">80"
        << "AES-256-GCM>AES-256-GCM"
        << "SHW/--W" << ss << "8458;9443>9443"
        << "";
    // The three stored ports are all TCP options of the site, which makes the selection Auto.
    // STunnel is not offered either, because 8080 has no stunnel port.
    QTest::newRow("WsTunnel never on Auto")
        << "amsterdam" << 1 << "TCP"
        << "AES-256-GCM" << QList<int> { 443, 80, 8080 } << 3 << 0 << 8458 << "UDP;TCP>TCP"
        << tcpPorts + ">Auto"
        << "AES-128-GCM;AES-256-GCM;none>AES-256-GCM"
        << "-H-/---" << ss << ">"
        << "Warning: WsTunnel was selected but not supported or no valid port found";
    QTest::newRow("STunnel needs a stunnel port on every option")
        << "amsterdam" << 1 << "TCP"
        << "AES-128-GCM" << QList<int> { 8080 } << 2 << 0 << 8458 << "UDP;TCP>TCP"
        << tcpPorts + ">8080 | ObsTCP"
        << "AES-128-GCM>AES-128-GCM"
        << "-H-/---" << ss << ">"
        << "Warning: STunnel was selected but not supported";
    // The stored UDP 1194 gives way to TCP on Auto. The stored STunnel still causes its warning,
    // although ShadowSocks ends up checked.
    QTest::newRow("stealth servers: TCP and ShadowSocks whatever is stored")
        << "amsterdam" << 4 << "UDP"
        << "AES-256-GCM" << QList<int> { 1194 } << 2 << 0 << 8458 << "UDP;TCP>TCP"
        << tcpPorts + ">Auto"
        << "AES-128-GCM;AES-256-GCM;none>AES-256-GCM"
        << "-H-/-H-" << ss << ">"
        << "Warning: STunnel was selected but not supported";
    // The stored 443 gives way to 8080, and the stored cipher to the only one 8080 has.
    QTest::newRow("ObsTCP: the single obfuscated entry")
        << "amsterdam" << 5 << "TCP"
        << "AES-256-GCM" << QList<int> { 443 } << 0 << 0 << 8458 << "UDP;TCP>TCP"
        << tcpPorts + ">8080 | ObsTCP"
        << "AES-128-GCM>AES-128-GCM"
        << "-H-/---" << ss << ">"
        << "";
    QTest::newRow("ObsTCP without an obfuscated option: Auto")
        << "leiden" << 5 << "UDP"
        << "AES-256-GCM" << QList<int> { 1195 } << 0 << 0 << 8458 << "UDP>UDP"
        << "Auto;1194;1195>Auto"
        << "AES-256-GCM>AES-256-GCM"
        << "---/---"
        << ">"
        << ">"
        << "";
    QTest::newRow("one option: its entry, no Auto; ShadowSocks not offered")
        << "utrecht" << 1 << "UDP"
        << "AES-256-GCM" << QList<int> { 1194 } << 1 << 8388 << 8458 << "UDP>UDP"
        << "1194>1194"
        << "AES-256-GCM>AES-256-GCM"
        << "---/---"
        << ">"
        << ">"
        << "Warning: ShadowSocks was selected but not supported";
    // With no names to offer, AES-128-GCM is shown in place of the stored AES-256-GCM, and the
    // choice is disabled.
    QTest::newRow("no cipher names")
        << "breda" << 1 << "UDP"
        << "AES-256-GCM" << QList<int> { 1194 } << 0 << 0 << 8458 << "UDP>UDP"
        << "1194>1194"
        << ">AES-128-GCM off"
        << "---/---"
        << ">"
        << ">"
        << "";
}

// Stores the current row's choice; returns its site.
inline ServerSiteDetails storeOpenVpnRow()
{
    // Works only inside a test whose data function called openVpnRowTable(). "filter" is not
    // fetched here, so the test has to apply it to the model itself.
    QFETCH(QString, site);
    QFETCH(QString, storedVia);
    QFETCH(QString, storedCipher);
    QFETCH(QList<int>, storedPorts);
    QFETCH(int, storedMode);
    QFETCH(int, storedShadowSocksPort);
    QFETCH(int, storedWsTunnelPort);
    const ServerSiteDetails record = namedSite(site);
    storeOpenVpn(record, ConnectVia::fromName(storedVia), storedCipher, storedPorts, storedMode,
        storedShadowSocksPort, storedWsTunnelPort);
    // Returned so that the model can be given the very site the choice was stored for.
    return record;
}

// The rows the model shows against the current row's expectations.
inline void compareOpenVpnRow(const QmlGuiConnectModel &model, const LogCapture &log)
{
    // A failed check returns from this function only; the calling test runs on, though it is
    // marked as failed.
    QTEST(protocolTexts(model), "protocols");
    QTEST(portLabels(model), "ports");
    QCOMPARE(model.portOpenVpnAt(), cipherOptionsLabel(model.selectedPortGroup()));
    QTEST(ciphers(model), "ciphers");
    QTEST(tunnels(model), "tunnels");
    QTEST(numbers(model.shadowSocksPorts(), model.shadowSocksIndex()), "shadowSocksPorts");
    QTEST(wsTunnelPorts(model), "wsTunnelPorts");
    QFETCH(QString, warning);
    const QStringList warnings = log.lines().filter("Warning: ");
    // Both must be empty or neither: a row without a warning fails if a tunnel was reported as
    // unsupported, while other warnings are let pass.
    QCOMPARE(warnings.filter("selected but not supported").isEmpty(), warning.isEmpty());
    if (!warning.isEmpty())
        QVERIFY2(warnings.contains(warning), qPrintable(warnings.join('\n')));
    // No column holds this value; it is worked out from the selected group.
    QCOMPARE(model.enableObsTCPInfo(), singleOptionIsObfuscated(model.selectedPortGroup()));
}

} // namespace kelvoran::test
