/*
 * Fills the OpenVPN rows in order of dependence: protocols, the port groups of the selected
 * protocol, the ciphers of the selected group, and last the secure tunnels. Later steps read back
 * from the model what earlier ones selected, so the order matters. Loading takes the choice from
 * the settings, a change of site takes it from the model, and both then run the same steps. At
 * most one secure tunnel is checked at the end.
 */
#include "qml/OpenVpn243SetupConnectWidget.h"

#include "model/ConnectVia.h"
#include "model/ConnectionPreferences.h"
#include "model/GuiServerFilter.h"
#include "model/ProtocolText.h"
#include "model/ServerSiteInterface.h"
#include "qml/QmlGuiConnectModel.h"
#include "qml/WsTunnelPort.h"
#include "serverlist/OpenVpn24ConnectionSettings.h"
#include "settings/GuiSettings.h"

#include <QDebug>

#include <algorithm>

namespace {

bool hasKey(const ConnectVia *connectVia, const QString &key)
{
    // A null entry matches no key, so the search loops need no test of their own.
    return connectVia && connectVia->key() == key;
}

// The port group the choice names: under the ObsTCP filter a single
// obfuscated option, else the group on the choice's ports, else the first.
OpenVpnConfigCipherList matchingCipherOptions(const OpenVpn24ConnectionSettings &choice,
    const ServerSiteInterface &site, const GuiServerFilter &filter)
{
    const ConnectVia *connectVia = choice.connectVia();
    const QList<OpenVpnConfigCipherList> groups
        = filter.filterCipherOptions(cipherOptionGroups(site, connectVia));
    // The filter can leave no group at all, and the first() call at the end needs at least one.
    if (groups.isEmpty())
        return plainCipherOptionsFor(site, connectVia);
    const OpenVpnConfigCipherList onPorts
        = site.openVpnCipherOptionsOnPorts(connectVia, choice.ports());
    // With groups on ports 1194 and 443, a choice on 443 gives the second group; a choice on a
    // port in neither gives the 1194 group.
    for (const OpenVpnConfigCipherList &group : groups) {
        if (sameCipherOptions(group, onPorts))
            return group;
    }
    return groups.first();
}

// Takes the list by value, so the sort works on a copy and the caller's list keeps its order.
QList<int> sorted(QList<int> ports)
{
    std::sort(ports.begin(), ports.end());
    return ports;
}

} // namespace

void OpenVpn243SetupConnectWidget::loadSettings(const ServerSiteInterface &site)
{
    GuiSettings settings;
    const QSharedPointer<ConnectionPreferences> stored
        = ConnectionPreferences::fromSettings(settings);
    const int mode = stored->secureTunnelMode();
    // The choice gets flags for STunnel and ShadowSocks only, so the mode and the WsTunnel port
    // are passed to updateSecureTunnels beside it.
    const OpenVpn24ConnectionSettings choice(stored->cipher(), protocolToString(stored->protocol()),
        stored->availablePorts(), mode == SecureTunnelSTunnel, mode == SecureTunnelShadowSocks,
        stored->shadowSocksPort());
    const GuiServerFilter filter;
    updateOptionRows(site, filter, choice);
    updateSecureTunnels(site, filter, choice, mode, stored->wsTunnelPort());
}

void OpenVpn243SetupConnectWidget::setServerSite(
    const ServerSiteInterface &site, const GuiServerFilter &filter)
{
    // Taken before updateOptionRows rebuilds the very rows it is read from.
    const OpenVpn24ConnectionSettings choice = currentChoice();
    updateOptionRows(site, filter, choice);
    // Read before the tunnel rows are cleared.
    const int wsTunnelPort = m_model->selectedWsTunnelPort();
    // WsTunnel is tested first and wins should more than one box be checked; with none checked the
    // mode stays SecureTunnelNone.
    int mode = SecureTunnelNone;
    if (m_model->checkWsstunnel())
        mode = SecureTunnelWsTunnel;
    else if (m_model->checkSTunnel())
        mode = SecureTunnelSTunnel;
    else if (m_model->checkShadowsocks())
        mode = SecureTunnelShadowSocks;
    updateSecureTunnels(site, filter, choice, mode, wsTunnelPort);
}

void OpenVpn243SetupConnectWidget::updateOptionRows(const ServerSiteInterface &site,
    const GuiServerFilter &filter, const OpenVpn24ConnectionSettings &choice)
{
    fillProtocols(site);
    selectProtocol(choice, filter);
    fillPorts(site);
    selectPort(site, filter, choice);
    // Reads the selected port group, so it has to come after selectPort.
    updateCiphers(site, choice);
}

void OpenVpn243SetupConnectWidget::updateModel(const ServerSiteInterface &)
{
    m_model->setEnableObsTCPInfo(singleOptionIsObfuscated(m_model->selectedPortGroup()));
}

OpenVpnConfigCipher OpenVpn243SetupConnectWidget::selectedCipher() const
{
    // The selected group is used only while it is valid; otherwise the pick is made from the empty
    // option list.
    const OpenVpnConfigCipherList candidates = m_model->isSelectedPortGroupValid()
        ? m_model->selectedPortGroup()
        : singleEmptyCipherOptionList();
    return pickCipherOption(candidates, m_model->cipherTextOpenVpn());
}

QString OpenVpn243SetupConnectWidget::cipherText() const
{
    return m_model->cipherTextOpenVpn();
}

OpenVpn24ConnectionSettings OpenVpn243SetupConnectWidget::currentChoice() const
{
    // Without a protocol or a valid group the rows hold no full choice to carry over, so the next
    // site starts from a default one.
    if (!m_model->hasOpenVpnProtocols() || !m_model->isSelectedPortGroupValid())
        return OpenVpn24ConnectionSettings();
    return OpenVpn24ConnectionSettings(m_model->cipherTextOpenVpn(),
        protocolToString(m_model->selectedOpenVpnTransport()),
        cipherOptionPorts(m_model->selectedPortGroup()), m_model->checkSTunnel(),
        m_model->checkShadowsocks(), m_model->selectedShadowSocksPort());
}

const ConnectVia *OpenVpn243SetupConnectWidget::selectedConnectVia() const
{
    // UDP stands in while the combo is empty, since updateCiphers and updateSecureTunnels
    // dereference the result.
    return m_model->hasOpenVpnProtocols() ? m_model->selectedOpenVpnConnectVia()
                                          : ConnectVia::udp();
}

void OpenVpn243SetupConnectWidget::fillProtocols(const ServerSiteInterface &site)
{
    m_model->clearOpenVpnProtocols();
    // Disabled first and enabled again only when entries were added, so a site without OpenVPN
    // protocols leaves the row disabled.
    m_model->setProtocolOpenVpnEnable(false);
    for (const ConnectVia *connectVia : site.openVpnConnectVias())
        m_model->addOpenVpnProtocol(connectVia->displayName(), connectVia);
    if (m_model->hasOpenVpnProtocols())
        m_model->setProtocolOpenVpnEnable(true);
}

void OpenVpn243SetupConnectWidget::selectProtocol(
    const OpenVpn24ConnectionSettings &choice, const GuiServerFilter &filter)
{
    const int count = m_model->openVpnProtocolCount();
    // Under the stealth filter the TCP entry goes before the protocol of the choice. If the site
    // has no TCP entry, the search goes on with the choice as usual.
    if (filter.isStealthServers()) {
        for (int index = 0; index < count; ++index) {
            if (hasKey(m_model->openVpnProtocolAt(index), ConnectVia::tcp()->key())) {
                m_model->selectOpenVpnProtocol(index);
                return;
            }
        }
    }
    // When no entry has this key, nothing is selected here and the combo stays as the filling left
    // it.
    const QString key = choice.connectVia()->key();
    for (int index = 0; index < count; ++index) {
        if (hasKey(m_model->openVpnProtocolAt(index), key)) {
            m_model->selectOpenVpnProtocol(index);
            return;
        }
    }
}

void OpenVpn243SetupConnectWidget::fillPorts(const ServerSiteInterface &site)
{
    m_model->clearOpenVpnPorts();
    m_model->setEnablePortOpenVpnSelection(false);
    // The groups are those of the protocol selected now, so selectProtocol must have run, or the
    // row would list another protocol's ports.
    for (const OpenVpnConfigCipherList &group : cipherOptionGroups(site, selectedConnectVia()))
        m_model->addOpenVpnPort(cipherOptionsLabel(group), group);
    if (m_model->openVpnPortCount() > 0)
        m_model->setEnablePortOpenVpnSelection(true);
}

// Names the entry only: the document selects it and reports it back, which
// makes its group the selected one. When no entry holds the target, the first
// entry is named: a label of none would leave the group of the previous rows
// in force, and Connect would use a port the rows do not show.
void OpenVpn243SetupConnectWidget::selectPort(const ServerSiteInterface &site,
    const GuiServerFilter &filter, const OpenVpn24ConnectionSettings &choice)
{
    const OpenVpnConfigCipherList target = matchingCipherOptions(choice, site, filter);
    bool named = false;
    for (int index = 0; index < m_model->openVpnPortCount(); ++index) {
        if (sameCipherOptions(m_model->openVpnPortOptionsAt(index), target)) {
            m_model->showPortGroupLabel(target);
            named = true;
        }
    }
    if (!named && m_model->openVpnPortCount() > 0)
        m_model->showPortGroupLabel(m_model->openVpnPortOptionsAt(0));
}

void OpenVpn243SetupConnectWidget::updateCiphers(
    const ServerSiteInterface &site, const OpenVpn24ConnectionSettings &choice)
{
    // Without a valid group the names come from the site's default option for the protocol, not
    // from an outdated group.
    const OpenVpnConfigCipherList options = m_model->isSelectedPortGroupValid()
        ? m_model->selectedPortGroup()
        : singleCipherOptionList(site.defaultOpenVpnCipherOption(selectedConnectVia()->protocol()));
    const QStringList names = cipherNames(options);
    m_model->clearCiphers();
    m_model->setEnableCipherOpenVpnSelection(false);
    for (const QString &name : names)
        m_model->addCipher(name);
    if (!names.isEmpty())
        m_model->setEnableCipherOpenVpnSelection(true);
    // A single name leaves nothing to choose and is shown whatever the choice says; with none or
    // several, the choice decides through legacyCipherOrDefault.
    m_model->setCipherTextOpenVpn(
        names.size() == 1 ? names.first() : choice.legacyCipherOrDefault(options));
}

void OpenVpn243SetupConnectWidget::updateSecureTunnels(const ServerSiteInterface &site,
    const GuiServerFilter &filter, const OpenVpn24ConnectionSettings &choice, int mode,
    int wsTunnelPort)
{
    // All tunnels are switched off first, so the early return below leaves none enabled or checked
    // from the previous site.
    m_model->setEnableSTunnel(false);
    m_model->setCheckSTunnel(false);
    m_model->setEnableShadowsocks(false);
    m_model->setCheckShadowsocks(false);
    m_model->setEnableWsstunnel(false);
    m_model->setCheckWsstunnel(false);
    m_model->clearWsTunnelPorts();
    if (selectedConnectVia()->usesProxy() || !m_model->isSelectedPortGroupValid())
        return;
    if (m_model->selectedPortHasSTunnel())
        m_model->setEnableSTunnel(true);
    if (site.hasShadowSocks()) {
        m_model->setEnableShadowsocks(true);
        m_model->setShadowSocksPorts(
            sorted(site.shadowSocksPorts().values()), choice.shadowSocksPort());
    }
    if (offersWsTunnel(site)) {
        const QList<int> ports = sorted(site.wsTunnelPorts());
        for (int port : ports) {
            WsTunnelPort entry;
            entry.setPort(port);
            m_model->addWsTunnelPort(entry);
        }
        // Entries were added in the order of the sorted list, so positions agree: with ports 80,
        // 443 and 8443, a wanted 443 gives index 1. A port that is not offered gives -1, and the
        // index is left alone.
        const int index = ports.indexOf(wsTunnelPort);
        if (index >= 0)
            m_model->setIndexWsstunnelPort(index);
        if (m_model->hasWsTunnelPorts())
            m_model->setEnableWsstunnel(true);
    }
    // The stealth filter overrides the mode. Returning here keeps the switch from checking a
    // second tunnel beside ShadowSocks.
    if (site.hasShadowSocks() && filter.isStealthServers()) {
        m_model->setCheckShadowsocks(true);
        return;
    }
    // A tunnel is carried over only if the site and the selected port offer it; otherwise its box
    // stays unchecked, as set at the top, and the log says why.
    switch (mode) {
    case SecureTunnelSTunnel:
        if (m_model->selectedPortHasSTunnel())
            m_model->setCheckSTunnel(true);
        else
            qDebug() << "Warning: STunnel was selected but not supported";
        break;
    case SecureTunnelShadowSocks:
        if (site.hasShadowSocks())
            m_model->setCheckShadowsocks(true);
        else
            qDebug() << "Warning: ShadowSocks was selected but not supported";
        break;
    case SecureTunnelWsTunnel:
        if (m_model->hasWsTunnelPorts() && offersWsTunnel(site))
            m_model->setCheckWsstunnel(true);
        else
            qDebug() << "Warning: WsTunnel was selected but not supported or no valid port found";
        break;
    default:
        m_model->setCheckSTunnel(false);
        m_model->setCheckShadowsocks(false);
        m_model->setCheckWsstunnel(false);
    }
}

// Only an entry of one option on a WsTunnel OpenVPN port; "Auto" never.
bool OpenVpn243SetupConnectWidget::offersWsTunnel(const ServerSiteInterface &site) const
{
    const OpenVpnConfigCipherList group = m_model->selectedPortGroup();
    // The size test has to stand before group.first(), which must not be called on an empty list.
    return site.isWsTunnelSupported() && m_model->isSelectedPortGroupValid() && group.size() == 1
        && site.isWsTunnelOpenVpnPort(group.first().port());
}
