/*
 * Holds what the connect screen shows and turns QML events into stored choices and calls on the
 * helper. The combo lists are filled through the add and clear methods and read back by QML
 * through the list getters. The handlers towards the end store the picked entry before they ask
 * the helper or its strategy to work with it. The getters of the selection answer from those
 * stored choices and fall back to a default when nothing was picked or an index does not fit its
 * list. An OpenVPN protocol choice also passes through applyOpenVpnProtocolRule(), which adjusts
 * the tunnel options.
 */
#include "qml/QmlGuiConnectModel.h"

#include "model/ConnectVia.h"
#include "model/TunnelType.h"
#include "qml/AbstractSetupConnectWidget.h"
#include "qml/QmlGuiConnectModelHelper.h"
#include "settings/GuiSettings.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

namespace {

// The result borrows the entries: it holds raw pointers while the vector keeps the ownership, so a
// copy of the list is usable only as long as the entries live.
template<typename Item> QVariantList pointerList(const std::vector<std::unique_ptr<Item>> &items)
{
    QVariantList list;
    for (const std::unique_ptr<Item> &item : items)
        list.append(QVariant::fromValue(item.get()));
    return list;
}

// QML keeps a copy of a list and converts its entries only when it reads them,
// and a binding may read the old copy while the new list is being filled: the
// entries of a cleared list live on until the event loop turns.
template<typename Item> void retire(std::vector<std::unique_ptr<Item>> &items, QObject &owner)
{
    for (std::unique_ptr<Item> &item : items) {
        // The unique_ptr must give up the object first; otherwise clear() below would delete it at
        // once and leave the pointers in QML's old copy dangling.
        Item *retired = item.release();
        // Owned, so that none outlives the model when no loop turns again.
        retired->setParent(&owner);
        retired->deleteLater();
    }
    // Only null pointers are left by now, so this destroys no entry.
    items.clear();
}

// Ports are values and are copied into the list, which is why clearing them needs no retire().
template<typename Port> QVariantList valueList(const QList<Port> &ports)
{
    QVariantList list;
    for (const Port &port : ports)
        list.append(QVariant::fromValue(port));
    return list;
}

// With three entries the indexes 0 to 2 pass while -1 and 3 fail, and an empty list admits none.
// The cast keeps the comparison signed for std::vector, whose size is unsigned.
template<typename Item> bool inRange(const Item &items, int index)
{
    return index >= 0 && index < int(items.size());
}

} // namespace

QmlGuiConnectModel::QmlGuiConnectModel(QObject *parent, QWidget *dialogParent)
    : QObject(parent),
      m_helper(new QmlGuiConnectModelHelper(this)),
      m_dialogParent(dialogParent),
      m_selectedPortGroup(singleEmptyCipherOptionList())
{
    // Registered before the helper's first calls below, so that the types are known by name before
    // lists of them can reach QML.
    qRegisterMetaType<OpenVpnProtocol *>("OpenVpnProtocol*");
    qRegisterMetaType<OpenConnectProtocol *>("OpenConnectProtocol*");
    qRegisterMetaType<OpenVpnPort *>("OpenVpnPort*");
    qRegisterMetaType<TunnelTypeList *>("TunnelTypeList*");
    qRegisterMetaType<WireGuardPort>("WireGuardPort");
    qRegisterMetaType<WsTunnelPort>("WsTunnelPort");

    // These calls run while the model is still being constructed: signals emitted during them
    // reach only connections made within this constructor.
    m_helper->updateServerSiteLists(ServerSiteDetailsLists());
    m_helper->updateServerSiteView();
    m_helper->loadConnectSettings();
    // Decided once: lists that arrive later do not change it.
    if (globalServerSiteDetailsLists().isEmpty()) {
        m_serverListEmpty = true;
        emit serverListEmptyChanged();
    }
}

// Built anew for each read, so a list fetched earlier does not follow later additions.
QVariantList QmlGuiConnectModel::openVpnProtocolList() const
{
    return pointerList(m_openVpnProtocols);
}

QVariantList QmlGuiConnectModel::openConnectProtocolList() const
{
    return pointerList(m_openConnectProtocols);
}

QVariantList QmlGuiConnectModel::openVpnPortList() const
{
    return pointerList(m_openVpnPorts);
}

QVariantList QmlGuiConnectModel::wireguardPortList() const
{
    return valueList(m_wireGuardPorts);
}

QVariantList QmlGuiConnectModel::tunnelTypeList() const
{
    return pointerList(m_tunnelTypes);
}

QVariantList QmlGuiConnectModel::wsstunnelPortList() const
{
    return valueList(m_wsTunnelPorts);
}

void QmlGuiConnectModel::setIndexTunnelType(int index, const TunnelType *tunnelType)
{
    // Index and type are both stored before the signal, so a slot never sees the new index with
    // the old type.
    m_indexTunnelType = index;
    m_selectedTunnelType = tunnelType;
    emit setIndexTunnelTypeChanged();
}

// Emits, unlike setEnableAutoConnect(): here the value comes from the program, and the screen has
// to be told.
void QmlGuiConnectModel::showEnableAutoConnect(bool value)
{
    m_enableAutoConnect = value;
    emit enableAutoConnectChanged();
}

void QmlGuiConnectModel::showFavorite(bool value)
{
    m_favorite = value;
    emit favoriteChanged();
}

void QmlGuiConnectModel::setCheckSTunnel(bool value)
{
    if (value) {
        // The other two are cleared in place and not through their setters, which would switch
        // information flags on their own account.
        m_checkShadowsocks = false;
        m_checkWsstunnel = false;
        setEnableStealthIcon(false);
        setEnableSSLInfo(true);
        emit checkShadowsocksChanged();
        emit checkWsstunnelChanged();
    } else {
        // The stealth icon stays as it is, because it goes with Shadowsocks, which may be the
        // tunnel in use.
        setEnableSSLInfo(false);
    }
    // Stored after the signals above: a slot on one of those still reads the old checkSTunnel and
    // gets the new one with checkSTunnelChanged.
    m_checkSTunnel = value;
    emit checkSTunnelChanged();
}

void QmlGuiConnectModel::setCheckShadowsocks(bool value)
{
    if (value) {
        m_checkSTunnel = false;
        m_checkWsstunnel = false;
        setEnableStealthIcon(true);
        setEnableSSLInfo(false);
        emit checkSTunnelChanged();
        emit checkWsstunnelChanged();
    } else {
        // Leaves the SSL information alone, the counterpart of the rule in setCheckSTunnel().
        setEnableStealthIcon(false);
    }
    m_checkShadowsocks = value;
    emit checkShadowsocksChanged();
}

// This tunnel has no information flag of its own. Switching it on clears the flags of the other
// two, and switching it off touches neither.
void QmlGuiConnectModel::setCheckWsstunnel(bool value)
{
    if (value) {
        m_checkShadowsocks = false;
        m_checkSTunnel = false;
        setEnableStealthIcon(false);
        setEnableSSLInfo(false);
        emit checkShadowsocksChanged();
        emit checkSTunnelChanged();
    }
    m_checkWsstunnel = value;
    emit checkWsstunnelChanged();
}

void QmlGuiConnectModel::setShadowSocksIndex(int index)
{
    // The combo reports back every index it is given: no echo for the same one.
    if (index == m_shadowSocksIndex)
        return;
    // Stored without a range check, so -1 or an index beyond the list can stand here;
    // selectedShadowSocksPort() checks it on reading.
    m_shadowSocksIndex = index;
    emit shadowSocksPortChanged();
}

void QmlGuiConnectModel::setFavorite(bool value)
{
    m_favorite = value;
    // Handed to the helper before the signal goes out, so slots run after the store call has
    // returned.
    m_helper->storeFavorite(value);
    emit favoriteChanged();
}

void QmlGuiConnectModel::addTunnelType(const QString &text, const TunnelType *tunnelType)
{
    m_tunnelTypes.push_back(std::make_unique<TunnelTypeList>(text, tunnelType));
    emit tunnelTypeListChanged();
}

// Silent on a list that is already empty, so a repeated clear does not make QML read it again.
void QmlGuiConnectModel::clearTunnelTypes()
{
    if (m_tunnelTypes.empty())
        return;
    // The vector is empty before the signal is sent, so a binding that reacts to it reads an empty
    // list.
    retire(m_tunnelTypes, *this);
    emit tunnelTypeListChanged();
}

const TunnelType *QmlGuiConnectModel::tunnelTypeAt(int index) const
{
    // at() throws std::out_of_range for a bad index, also for a negative one, which turns into a
    // huge unsigned value.
    return m_tunnelTypes.at(index)->tunnelType();
}

void QmlGuiConnectModel::addOpenVpnProtocol(const QString &text, const ConnectVia *connectVia)
{
    m_openVpnProtocols.push_back(std::make_unique<OpenVpnProtocol>(text, connectVia));
    emit openVpnProtocolListChanged();
}

void QmlGuiConnectModel::clearOpenVpnProtocols()
{
    if (m_openVpnProtocols.empty())
        return;
    retire(m_openVpnProtocols, *this);
    emit openVpnProtocolListChanged();
}

const ConnectVia *QmlGuiConnectModel::openVpnProtocolAt(int index) const
{
    return m_openVpnProtocols.at(index)->connectVia();
}

void QmlGuiConnectModel::addOpenConnectProtocol(const QString &text, const ConnectVia *connectVia)
{
    m_openConnectProtocols.push_back(std::make_unique<OpenConnectProtocol>(text, connectVia));
    emit openConnectProtocolListChanged();
}

void QmlGuiConnectModel::clearOpenConnectProtocols()
{
    if (m_openConnectProtocols.empty())
        return;
    retire(m_openConnectProtocols, *this);
    emit openConnectProtocolListChanged();
}

const ConnectVia *QmlGuiConnectModel::openConnectProtocolAt(int index) const
{
    return m_openConnectProtocols.at(index)->connectVia();
}

void QmlGuiConnectModel::addOpenVpnPort(const QString &text, const OpenVpnConfigCipherList &options)
{
    m_openVpnPorts.push_back(std::make_unique<OpenVpnPort>(text, options));
    emit openVpnPortListChanged();
}

void QmlGuiConnectModel::clearOpenVpnPorts()
{
    if (m_openVpnPorts.empty())
        return;
    retire(m_openVpnPorts, *this);
    emit openVpnPortListChanged();
}

OpenVpnConfigCipherList QmlGuiConnectModel::openVpnPortOptionsAt(int index) const
{
    return m_openVpnPorts.at(index)->options();
}

void QmlGuiConnectModel::addCipher(const QString &cipher)
{
    m_cipherOpenVpnList.append(cipher);
    emit cipherOpenVpnListChanged();
}

void QmlGuiConnectModel::clearCiphers()
{
    if (m_cipherOpenVpnList.isEmpty())
        return;
    m_cipherOpenVpnList.clear();
    emit cipherOpenVpnListChanged();
}

void QmlGuiConnectModel::addWireGuardPort(const WireGuardPort &port)
{
    m_wireGuardPorts.append(port);
    emit wireguardPortListChanged();
}

void QmlGuiConnectModel::clearWireGuardPorts()
{
    if (m_wireGuardPorts.isEmpty())
        return;
    m_wireGuardPorts.clear();
    emit wireguardPortListChanged();
}

void QmlGuiConnectModel::addWsTunnelPort(const WsTunnelPort &port)
{
    m_wsTunnelPorts.append(port);
    emit wsstunnelPortListChanged();
}

void QmlGuiConnectModel::clearWsTunnelPorts()
{
    if (m_wsTunnelPorts.isEmpty())
        return;
    m_wsTunnelPorts.clear();
    emit wsstunnelPortListChanged();
}

void QmlGuiConnectModel::setShadowSocksPorts(const QList<int> &ports, int selectedPort)
{
    m_shadowSocksPorts.clear();
    for (int i = 0; i < ports.size(); ++i) {
        m_shadowSocksPorts.append(ports.at(i));
        // The loop does not stop at a match: for the ports 443, 8443, 443 and a selectedPort of
        // 443 the index is set to 0 and then to 2.
        if (ports.at(i) == selectedPort)
            m_shadowSocksIndex = i;
    }
    // The list signal goes first, so that the combo has the new entries when it reads the index.
    emit shadowSocksPortListChanged();
    emit shadowSocksPortChanged();
}

void QmlGuiConnectModel::selectOpenVpnProtocol(int index)
{
    // A bad index, such as -1 from a failed search, leaves the earlier selection and its tunnel
    // options in place.
    if (!inRange(m_openVpnProtocols, index))
        return;
    m_protocolOpenVpnAt = index;
    // The rule runs before the index signal, so the tunnel options already fit the protocol when
    // QML moves the combo.
    applyOpenVpnProtocolRule(openVpnProtocolAt(index));
    emit setProtocolOpenVpnAtChanged();
}

void QmlGuiConnectModel::showPortGroupLabel(const OpenVpnConfigCipherList &group)
{
    setPortOpenVpnAt(cipherOptionsLabel(group));
}

void QmlGuiConnectModel::hideInformationFlags()
{
    setEnableStealthIcon(false);
    setEnableStealthLabel(false);
    setEnableObsTCPInfo(false);
    setEnableSSLInfo(false);
}

const ConnectVia *QmlGuiConnectModel::selectedOpenVpnConnectVia() const
{
    // A remembered choice wins even when the list has been refilled without it; the list is
    // consulted only before the first choice.
    if (m_selectedOpenVpnConnectVia)
        return m_selectedOpenVpnConnectVia;
    return m_openVpnProtocols.empty() ? ConnectVia::udp() : openVpnProtocolAt(0);
}

int QmlGuiConnectModel::selectedOpenVpnTransport() const
{
    return selectedOpenVpnConnectVia()->protocol();
}

const ConnectVia *QmlGuiConnectModel::selectedOpenConnectConnectVia() const
{
    if (m_selectedOpenConnectConnectVia)
        return m_selectedOpenConnectConnectVia;
    return m_openConnectProtocols.empty() ? ConnectVia::tcp() : openConnectProtocolAt(0);
}

// An index outside the list gives the default port rather than a read past it.
int QmlGuiConnectModel::selectedWireGuardPort() const
{
    if (!inRange(m_wireGuardPorts, m_indexWireGuardPort))
        return WireGuardPort().port();
    return wireGuardPortAt(m_indexWireGuardPort);
}

int QmlGuiConnectModel::selectedWsTunnelPort() const
{
    if (!inRange(m_wsTunnelPorts, m_indexWsstunnelPort))
        return WsTunnelPort().port();
    return wsTunnelPortAt(m_indexWsstunnelPort);
}

int QmlGuiConnectModel::selectedShadowSocksPort() const
{
    if (m_shadowSocksPorts.isEmpty()) {
        qDebug() << "Warning: no valid shadowsocks port available";
        return 0;
    }
    // A single port is taken whatever the index says, so an index of 2 left over from a longer
    // list does no harm here.
    if (m_shadowSocksPorts.size() == 1)
        return m_shadowSocksPorts.first().toInt();
    // With two or more ports a leftover index is not replaced by a guess: 0 tells the caller that
    // there is no port.
    if (!inRange(m_shadowSocksPorts, m_shadowSocksIndex))
        return 0;
    return m_shadowSocksPorts.at(m_shadowSocksIndex).toInt();
}

const TunnelType *QmlGuiConnectModel::selectedTunnelType() const
{
    return m_selectedTunnelType ? m_selectedTunnelType : TunnelType::openVpn();
}

bool QmlGuiConnectModel::isSelectedPortGroupValid() const
{
    // An empty group is refused here, whatever allCipherOptionsValid() would say about a list
    // without entries.
    return !m_selectedPortGroup.isEmpty() && allCipherOptionsValid(m_selectedPortGroup);
}

bool QmlGuiConnectModel::selectedPortHasSTunnel() const
{
    if (!inRange(m_openVpnPorts, m_selectedPortIndex))
        return false;
    // Asks the entry that now stands at the index, not the copied m_selectedPortGroup, so the
    // answer follows a refilled list.
    return allCipherOptionsHaveSTunnelPort(openVpnPortOptionsAt(m_selectedPortIndex));
}

void QmlGuiConnectModel::on_connect_clicked()
{
    // A second press before the start goes out would send a second request.
    if (m_startScheduled)
        return;
    // Set until the timer fires. The model is the timer's context object, so no start runs once
    // the model is gone.
    m_startScheduled = true;
    // Out of the QML click handler first: the start runs in the next turn.
    QTimer::singleShot(1, Qt::PreciseTimer, this, [this] {
        // Reset before the start, so a press that arrives while startConnection() runs can
        // schedule another one.
        m_startScheduled = false;
        m_helper->startConnection();
    });
}

// Takes no entry: the helper works with the protocol already stored by the index change handler or
// by selectOpenVpnProtocol().
void QmlGuiConnectModel::on_protocolSelect_openVpn243_activated()
{
    m_helper->onOptionActivated();
}

void QmlGuiConnectModel::on_openConnectProtocolSelect_activated(QObject *object)
{
    // The cast gives null for a null object as well as for one of another type; both leave the
    // stored choice untouched and do not reach the helper.
    const auto *entry = qobject_cast<OpenConnectProtocol *>(object);
    if (!entry)
        return;
    m_selectedOpenConnectConnectVia = entry->connectVia();
    m_helper->onOptionActivated();
}

void QmlGuiConnectModel::on_protocolSelect_openVpn243_currentIndexChange(QObject *object)
{
    const auto *entry = qobject_cast<OpenVpnProtocol *>(object);
    if (!entry)
        return;
    applyOpenVpnProtocolRule(entry->connectVia());
}

void QmlGuiConnectModel::on_openConnectProtocolSelect_currentIndexChange(QObject *object)
{
    const auto *entry = qobject_cast<OpenConnectProtocol *>(object);
    if (!entry)
        return;
    m_selectedOpenConnectConnectVia = entry->connectVia();
}

void QmlGuiConnectModel::on_selectServerSite_clicked()
{
    emit selectServerSite(m_helper->currentSite());
}

void QmlGuiConnectModel::on_settings_linkActivated()
{
    m_helper->openSettingsDialog();
    // Read after the dialog call has returned, so a tray setting changed by then decides which
    // signal is sent.
    if (GuiSettings().isTrayIconEnabled())
        emit attachTrayIcon();
    else
        emit detachTrayIcon();
}

void QmlGuiConnectModel::on_autoConnectOnStartUp_clicked()
{
    m_helper->storeAutoConnectOnStartup();
}

void QmlGuiConnectModel::on_portSelect_openVpn243_activated()
{
    m_helper->onOptionActivated();
}

void QmlGuiConnectModel::on_cipherSelect_openVpn243_activated(const QString &text)
{
    // Stored without cipherTextOpenVpnChanged, because the text comes from the combo itself. It
    // must be in place before the helper is called.
    m_cipherTextOpenVpn = text;
    m_helper->onOptionActivated();
}

void QmlGuiConnectModel::on_pinServerIp_clicked()
{
    m_helper->onPinServerIpClicked();
}

void QmlGuiConnectModel::on_remoteIp_clicked()
{
    m_helper->onRemoteIpClicked();
}

void QmlGuiConnectModel::on_remoteIpForget_clicked()
{
    m_helper->onRemoteIpForgetClicked();
}

void QmlGuiConnectModel::on_portSelect_openVpn243_currentIndexChanged(int index, QObject *object)
{
    const auto *entry = qobject_cast<OpenVpnPort *>(object);
    if (!entry)
        return;
    // The options are copied, so the choice survives when the port list is cleared and this entry
    // is retired.
    m_selectedPortGroup = entry->options();
    m_selectedPortIndex = index;
    // Group and index have to be stored first, as the strategy gets nothing but the site and must
    // take the choice from the model.
    m_helper->strategy()->updateModel(m_helper->currentSite());
}

void QmlGuiConnectModel::on_cipherSelect_openVpn243_currentIndexChanged(const QString &text)
{
    m_cipherTextOpenVpn = text;
    m_helper->strategy()->updateModel(m_helper->currentSite());
}

void QmlGuiConnectModel::on_tunnelTypeSelect_activated(QObject *object)
{
    // A guarded pointer, because the helper call below may rebuild the tunnel type list and with
    // it this entry.
    const QPointer<TunnelTypeList> entry = qobject_cast<TunnelTypeList *>(object);
    if (!entry)
        return;
    m_selectedTunnelType = entry->tunnelType();
    m_helper->onTunnelTypeActivated();
    // The guard has turned null if the entry was destroyed in the meantime; then there is nothing
    // left to notify.
    if (entry)
        entry->emitIsOpenConnectChanged();
}

// Only records the type. The helper is called from the activated handler, so an index set by the
// program does not count as a user action.
void QmlGuiConnectModel::on_tunnelTypeSelect_currentIndexChanged(QObject *object)
{
    const auto *entry = qobject_cast<TunnelTypeList *>(object);
    if (!entry)
        return;
    m_selectedTunnelType = entry->tunnelType();
}

void QmlGuiConnectModel::on_shadowSocksPort_currentIndexChanged(int index)
{
    setShadowSocksIndex(index);
}

void QmlGuiConnectModel::setIndexWireGuardPort(int value)
{
    m_indexWireGuardPort = value;
    emit indexWireGuardPortChanged();
}

void QmlGuiConnectModel::on_wireguardPortSelect_activated()
{
    m_helper->onOptionActivated();
}

void QmlGuiConnectModel::setIndexWsstunnelPort(int value)
{
    m_indexWsstunnelPort = value;
    emit indexWsstunnelPortChanged();
}

void QmlGuiConnectModel::on_wsstunnelPortSelect_activated()
{
    m_helper->onOptionActivated();
}

void QmlGuiConnectModel::applyOpenVpnProtocolRule(const ConnectVia *connectVia)
{
    m_selectedOpenVpnConnectVia = connectVia;
    // Compares ids rather than addresses, so another ConnectVia object with the id of UDP gets the
    // same treatment. The pointer must not be null.
    if (connectVia->id() == ConnectVia::udp()->id()) {
        // Unchecks both tunnels before their options are disabled, so neither stays selected
        // behind a disabled control. The setters also turn off the SSL information and the stealth
        // icon; the WsTunnel check is not touched.
        setCheckSTunnel(false);
        setCheckShadowsocks(false);
        setEnableSTunnel(false);
        setEnableShadowsocks(false);
        setEnableWsstunnel(true);
        return;
    }
    setEnableSTunnel(true);
    setEnableWsstunnel(true);
    // For the other protocols Shadowsocks depends on the site, so the helper's current site must
    // be up to date before a protocol is selected.
    setEnableShadowsocks(m_helper->currentSite().hasShadowSocks());
}
