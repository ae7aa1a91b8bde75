/*
 * Drives the connect screen, from the incoming server lists to the preferences a connection starts
 * with. updateServerSiteLists() keeps, refreshes or replaces the current site; setCurrentSite()
 * shows a site with the stored tunnel type, setServerSite() with the selected one or the one its
 * filter forces. Both run updateTunnelTypes() and switchTunnelType(), which replaces m_strategy,
 * so settings or site must be handed to the strategy after that step. startConnection() reads the
 * model and the strategy, disables Connect and emits startVpn; the next connection state or
 * loadConnectSettings() ends that request.
 */
#include "qml/QmlGuiConnectModelHelper.h"

#include "dialogs/SettingsDialog.h"
#include "messaging/NewConfigDownloadedMessage.h"
#include "messaging/VpnConnectionState.h"
#include "model/ConnectionPreferences.h"
#include "model/CountryCode.h"
#include "model/IpSecConnectionPreferences.h"
#include "model/OpenConnectConnectionPreferences.h"
#include "model/OpenVpnConnectionPreferences.h"
#include "model/TunnelType.h"
#include "model/WireGuardConnectionPreferences.h"
#include "qml/NullSetupConnectWidget.h"
#include "qml/OpenConnectSetupConnectWidget.h"
#include "qml/OpenVpn243SetupConnectWidget.h"
#include "qml/QmlGuiConnectModel.h"
#include "qml/WireGuardSetupConnectWidget.h"
#include "settings/BackendSettings.h"
#include "settings/GuiServerSitesOrder.h"
#include "settings/GuiSettings.h"

#include <QDebug>
#include <QGuiApplication>
#include <QWindow>

namespace {

// Used when neither a stored choice nor a location decides. It has to equal a serverSiteId() in
// the lists, otherwise showServerSiteById() falls back to another site.
const QString defaultServerSiteId = QStringLiteral("USA-Dallas");

// The result is used after this function has returned, so the tunnel type must stay valid without
// the settings and preferences objects it was read through.
const TunnelType *storedTunnelType()
{
    GuiSettings settings;
    return ConnectionPreferences::fromSettings(settings)->tunnelType();
}

} // namespace

// A strategy exists from the start, so the other methods use m_strategy without a null check, even
// before the first site is shown.
QmlGuiConnectModelHelper::QmlGuiConnectModelHelper(QmlGuiConnectModel *model)
    : m_model(model),
      m_strategy(new OpenVpn243SetupConnectWidget(model)),
      m_warningBox([](const QString &text) { qWarning() << text; })
{
}

// Whatever the new state is, it counts as the outcome of a pending start.
void QmlGuiConnectModelHelper::setConnectionState(const QSharedPointer<VpnConnectionState> &state)
{
    m_state = state;
    endStartRequest();
}

void QmlGuiConnectModelHelper::endStartRequest()
{
    // With the flag cleared, the lists alone decide about Connect, as in updateServerSiteLists().
    m_startRequested = false;
    m_model->setConnectEnable(!m_lists.isEmpty());
}

void QmlGuiConnectModelHelper::updateServerSiteLists(const ServerSiteDetailsLists &lists)
{
    // Stored first, because the site selection below searches and sorts m_lists.
    m_lists = lists;
    const bool empty = m_lists.isEmpty();
    m_model->setServerSiteEnable(!empty);
    m_model->setProtocolOpenVpnEnable(!empty);
    m_model->setProtocolOpenConnectEnable(!empty);
    // Lists that arrive while a start is pending must not enable Connect again, or a second start
    // could be requested before the first has an outcome.
    m_model->setConnectEnable(!empty && !m_startRequested);
    // Returns without clearing m_reselectStartupSite: if a reselect is due and empty lists come
    // first, the next lists with sites still carry it out.
    if (empty) {
        setCurrentSite(ServerSiteDetails());
        return;
    }
    // The site on screen survives new lists unless it is missing from them or the default server
    // was changed.
    if (!m_reselectStartupSite && m_lists.contains(m_currentSite)) {
        refreshCurrentSite();
        return;
    }
    m_reselectStartupSite = false;
    selectStartupServerSite();
}

// The record the lists carry now is the one a connection starts with; the
// screen is redrawn only when the record changed, keeping the choice shown.
void QmlGuiConnectModelHelper::refreshCurrentSite()
{
    // The lists' record has not been through loadSiteSettings(), while m_currentSite has. Loading
    // the settings into the new record too makes the comparison show changes in the site rather
    // than in what was loaded.
    ServerSiteDetails received = findServerSiteDetails(m_lists, m_currentSite.serverSiteId());
    GuiSettings settings;
    received.loadSiteSettings(settings);
    if (received.toJson() != m_currentSite.toJson())
        setServerSite(received, m_filter);
}

// Only determines an id; showServerSiteById() copes with one that the lists do not contain, such
// as a stored site that has since been withdrawn.
void QmlGuiConnectModelHelper::selectStartupServerSite()
{
    QString wanted = defaultServerSiteId;
    GuiSettings settings;
    if (settings.hasConnectionPreferences()) {
        wanted = ConnectionPreferences::fromSettings(settings)->serverSiteDetails().serverSiteId();
    } else if (settings.hasMyLocation() && !m_lists.isEmpty()) {
        // Sorts m_lists itself, so that entry 0 is the nearest site; the new order stays for later
        // calls.
        sortByProximity();
        wanted = m_lists.at(0).serverSiteId();
    }
    showServerSiteById(wanted);
}

// Falls back in steps when the id is not found: the empty record without any sites, the nearest
// site if a location is stored, otherwise the first site in the order the lists have.
void QmlGuiConnectModelHelper::showServerSiteById(const QString &serverSiteId)
{
    const QList<ServerSiteDetails> sites = m_lists.serverSites();
    for (const ServerSiteDetails &site : sites) {
        if (site.serverSiteId() == serverSiteId) {
            setCurrentSite(site);
            return;
        }
    }
    // Has to come before at(0) below, which needs at least one entry.
    if (m_lists.isEmpty()) {
        setCurrentSite(ServerSiteDetails());
        return;
    }
    if (GuiSettings().hasMyLocation())
        sortByProximity();
    setCurrentSite(m_lists.at(0));
}

// Nearest first; sites at the same distance by country name and city.
void QmlGuiConnectModelHelper::sortByProximity()
{
    m_lists.sort(ProximityOrder::instance()->getComparator());
}

// Goes back to the stored tunnel type and the stored options, unlike setServerSite(), which keeps
// the type selected on screen. m_filter is left as it is.
void QmlGuiConnectModelHelper::setCurrentSite(const ServerSiteDetails &site)
{
    m_currentSite = site;
    updateServerSiteView();
    updateTunnelTypes(storedTunnelType());
    // Must follow updateTunnelTypes(), which has just put a new strategy in place; settings loaded
    // earlier would be lost with the old one.
    m_strategy->loadSettings(m_currentSite);
}

void QmlGuiConnectModelHelper::setServerSite(
    const ServerSiteDetails &serverSite, const GuiServerFilter &filter)
{
    // The arguments can be the members themselves: onOptionActivated() passes m_currentSite and
    // refreshCurrentSite() passes m_filter. Both assignments therefore have to tolerate
    // self-assignment, and the members must not be cleared before the arguments are read.
    m_currentSite = serverSite;
    m_filter = filter;
    updateServerSiteView();
    // Stealth and ObsTCP sites connect with OpenVPN where the site offers it.
    const bool forced
        = filter.forcesTunnelType() && m_currentSite.isTunnelTypeSupported(filter.tunnelType());
    // The selected type is read as an argument, before updateTunnelTypes() clears the list it
    // comes from.
    updateTunnelTypes(forced ? filter.tunnelType() : m_model->selectedTunnelType());
    m_strategy->setServerSite(m_currentSite, m_filter);
}

// Rebuilds the list with the types the current site supports, selects the wanted one by name and
// ends with a fresh strategy, even if the type stays the same. Callers must then give that
// strategy its settings or site.
void QmlGuiConnectModelHelper::updateTunnelTypes(const TunnelType *tunnelType)
{
    m_model->clearTunnelTypes();
    const QList<const TunnelType *> types = allTunnelTypes();
    for (const TunnelType *type : types) {
        if (m_currentSite.isTunnelTypeSupported(type))
            m_model->addTunnelType(type->name(), type);
    }
    const int count = m_model->tunnelTypeCount();
    // Stays -1 when the site lacks the wanted type. The model's own index then decides if it fits:
    // with two entries, 1 stays 1, while 3 or -1 becomes 0. With no entries it remains -1 and no
    // index is set.
    int index = -1;
    for (int i = 0; i < count && index < 0; ++i) {
        if (m_model->tunnelTypeAt(i)->name() == tunnelType->name())
            index = i;
    }
    // A type the site does not offer: the entry shown stays, and it is also
    // the type used, so that the combo never shows one type while another runs.
    if (index < 0 && count > 0)
        index = m_model->indexTunnelType() < count ? qMax(m_model->indexTunnelType(), 0) : 0;
    if (index >= 0)
        m_model->setIndexTunnelType(index, m_model->tunnelTypeAt(index));
    m_model->setEnableTunnelType(count == 1);
    switchTunnelType(m_model->selectedTunnelType());
}

// Replaces the strategy and enables the option rows that belong to the type. Anyone still holding
// the pointer from strategy() keeps the old object, so it should be fetched again after a switch.
void QmlGuiConnectModelHelper::switchTunnelType(const TunnelType *tunnelType)
{
    const QString name = tunnelType->name();
    bool openVpnRows = false;
    bool openConnectRows = false;
    bool wireGuardRows = false;
    if (name == TunnelType::openVpn()->name()) {
        openVpnRows = true;
        m_strategy.reset(new OpenVpn243SetupConnectWidget(m_model));
    } else if (name == TunnelType::openConnect()->name()) {
        openConnectRows = true;
        m_strategy.reset(new OpenConnectSetupConnectWidget(m_model));
    } else if (name == TunnelType::ipSec()->name()) {
        // IPsec has no rows of its own, so all three flags stay false.
        m_strategy.reset(new NullSetupConnectWidget(m_model));
    } else if (name == TunnelType::wireGuard()->name()) {
        wireGuardRows = true;
        m_strategy.reset(new WireGuardSetupConnectWidget(m_model));
    } else {
        // An unknown type gets the OpenVPN rows so that the screen stays usable, but
        // startConnection() refuses to connect with it.
        qDebug() << "Unknown switch value" << name;
        openVpnRows = true;
        m_strategy.reset(new OpenVpn243SetupConnectWidget(m_model));
    }
    m_model->setEnableOpenVpnConfigWidget(openVpnRows);
    m_model->setEnableOpenConnectConfigWidget(openConnectRows);
    m_model->setEnableWireGuardConfigWidget(wireGuardRows);
    // Comes last, so the new strategy fills its rows from the site after they have been switched.
    m_strategy->updateModel(m_currentSite);
}

void QmlGuiConnectModelHelper::updateServerSiteView()
{
    // The empty record (no server lists) shows no country at all.
    const bool noSite = m_currentSite.countryCode().isEmpty();
    // Looked up even for an empty code, but the result is used only when there is a site.
    const CountryCode *country = CountryCode::lookup(m_currentSite.countryCode());
    m_model->setCountryFlag(noSite ? QString() : country->flagPngPath());
    m_model->setCountryFlagSvg(noSite ? QString() : country->flagSvgPath());
    m_model->setCountryName(noSite ? QString() : country->name());
    m_model->setCityName(m_currentSite.city());
    GuiSettings settings;
    updatePinnedIpRows(settings);
    updateDedicatedIpRows();
    updateFavorite();
}

// Works on the caller's settings object, so a change the click handlers have just made is what
// gets shown.
void QmlGuiConnectModelHelper::updatePinnedIpRows(Settings &settings)
{
    const QString id = m_currentSite.serverSiteId();
    const QHostAddress pinnedIp = settings.pinnedIp(id);
    const bool hasPinnedIp = !pinnedIp.isNull();
    // Without a pinned address the texts and the check mark keep their last values; the rows are
    // merely disabled below.
    if (hasPinnedIp) {
        const bool enabled = settings.isPinnedIpEnabled(id);
        m_model->setCheckPinServerIp(enabled);
        m_model->setToolTipPinSerIp(enabled ? QStringLiteral("Disable pinned IP address.")
                                            : QStringLiteral("Enable pinned IP address."));
        m_model->setTextRemoteIp(pinnedIp.toString());
        m_model->setLineThroughPinIp(!enabled);
        m_model->setToolTipRemoteIp(enabled
                ? QStringLiteral("Pinned IP is turned on.\nYour public IP address will be %1.")
                      .arg(pinnedIp.toString())
                : QStringLiteral(
                    "Pinned IP is turned off.\nYour public IP address will be random."));
    }
    m_model->setEnableRemoteIpWidget(hasPinnedIp);
    m_model->setEnablePinServerIp(hasPinnedIp);
    m_model->setEnableRemoteIp(hasPinnedIp);
    m_model->setEnableRemoteIpLabel(hasPinnedIp);
    m_model->setEnableRemoteIpForget(hasPinnedIp);
    // Brings the record up to date with the settings, because startConnection() builds the
    // preferences from m_currentSite and not from the rows.
    m_currentSite.loadSiteSettings(settings);
}

void QmlGuiConnectModelHelper::updateDedicatedIpRows()
{
    const bool dedicated = m_currentSite.isDedicatedIp();
    m_model->setEnableDedicatedIpWidget(dedicated);
    m_model->setEnableDedicatedIpLabel(dedicated);
    m_model->setEnableDedicatedIp(dedicated);
    // For other sites the old address stays in the model behind disabled rows.
    if (dedicated)
        m_model->setTextDedicatedIp(m_currentSite.dedicatedIp());
}

void QmlGuiConnectModelHelper::updateFavorite()
{
    GuiSettings settings;
    // Reloaded here so that a favourite changed elsewhere in the settings is shown as well.
    m_currentSite.loadSiteSettings(settings);
    m_model->showFavorite(m_currentSite.isFavorite());
}

// Stores the check state as the model has it; compare onRemoteIpClicked(), which stores the
// opposite.
void QmlGuiConnectModelHelper::onPinServerIpClicked()
{
    GuiSettings settings;
    settings.setPinnedIpEnabled(m_currentSite.serverSiteId(), m_model->checkPinServerIp());
    updatePinnedIpRows(settings);
}

// A click on the address acts as a toggle: with the box ticked, false is stored, and
// updatePinnedIpRows() then unticks the box and strikes the address through.
void QmlGuiConnectModelHelper::onRemoteIpClicked()
{
    GuiSettings settings;
    settings.setPinnedIpEnabled(m_currentSite.serverSiteId(), !m_model->checkPinServerIp());
    updatePinnedIpRows(settings);
}

void QmlGuiConnectModelHelper::onRemoteIpForgetClicked()
{
    GuiSettings settings;
    settings.removePinnedIp(m_currentSite.serverSiteId());
    // With the address removed, this finds none and disables the pinned IP rows.
    updatePinnedIpRows(settings);
}

// Updates the settings and the current record but not the model; the mark on screen is set by
// updateFavorite().
void QmlGuiConnectModelHelper::storeFavorite(bool mark)
{
    GuiSettings settings;
    if (mark)
        settings.addFavorite(m_currentSite.serverSiteId());
    else
        settings.removeFavorite(m_currentSite.serverSiteId());
    m_currentSite.loadSiteSettings(settings);
}

void QmlGuiConnectModelHelper::storeAutoConnectOnStartup()
{
    BackendSettings().setAutoConnectOnStartup(m_model->enableAutoConnect());
}

void QmlGuiConnectModelHelper::showStoredAutoConnect()
{
    m_model->showEnableAutoConnect(BackendSettings().autoConnectOnStartup());
}

// Puts the screen back to what is stored: a type or option chosen but not saved is dropped, and a
// pending start request ends. refreshConnectSettings() is the counterpart that keeps the
// selection.
void QmlGuiConnectModelHelper::loadConnectSettings()
{
    endStartRequest();
    updateTunnelTypes(storedTunnelType());
    GuiSettings settings;
    updatePinnedIpRows(settings);
    updateDedicatedIpRows();
    showStoredAutoConnect();
    m_strategy->loadSettings(m_currentSite);
    // switchTunnelType() already updated the model, but before loadSettings() ran, so the rows
    // need a second pass to show the loaded options.
    m_strategy->updateModel(m_currentSite);
}

// Keeps the tunnel type selected on screen and the filter, and leaves a pending start request
// alone, so Connect does not become available through a mere refresh.
void QmlGuiConnectModelHelper::refreshConnectSettings()
{
    updateTunnelTypes(m_model->selectedTunnelType());
    GuiSettings settings;
    updatePinnedIpRows(settings);
    updateDedicatedIpRows();
    showStoredAutoConnect();
    // The strategy was replaced by updateTunnelTypes() above and knows neither site nor filter
    // yet.
    m_strategy->setServerSite(m_currentSite, m_filter);
    m_strategy->updateModel(m_currentSite);
}

// Success and failure share one text field, so the flag has to be set in both branches; otherwise
// a success after a failed download would still count as an error.
void QmlGuiConnectModelHelper::onNewConfigDownloaded(const NewConfigDownloadedMessage &message)
{
    if (message.hasLoginStatusError()) {
        m_model->setLoginStatusError(QStringLiteral("Configuration could not be downloaded\n"
                                                    "Please retry or Connect VPN to download "
                                                    "config\nError: ")
            + message.loginStatusError());
        m_model->setLoginStatusHasError(true);
    } else {
        m_model->setLoginStatusError(QStringLiteral("Login successful!"));
        m_model->setLoginStatusHasError(false);
    }
}

// Shows the same site again with a default filter in place of the one it was chosen with.
void QmlGuiConnectModelHelper::onOptionActivated()
{
    setServerSite(m_currentSite, GuiServerFilter());
}

void QmlGuiConnectModelHelper::onTunnelTypeActivated()
{
    // Reset before the strategy receives it below, so that the type the user picked by hand is not
    // combined with the filter of an earlier site choice.
    m_filter = GuiServerFilter();
    switchTunnelType(m_model->selectedTunnelType());
    m_strategy->setServerSite(m_currentSite, m_filter);
}

// Builds the preferences for the selected type and emits them. The early returns come before the
// request is marked as started, so Connect stays available after a refusal.
void QmlGuiConnectModelHelper::startConnection()
{
    if (m_statistics)
        UserStatistics::recordUsage(*m_statistics, m_currentSite);
    const QString name = m_model->selectedTunnelType()->name();
    QSharedPointer<ConnectionPreferences> preferences;
    if (name == TunnelType::openVpn()->name()) {
        // Checked before building, because buildOpenVpnPreferences() uses no secure tunnel when
        // protocol or port is invalid and would drop the ticked one with only a log entry.
        const QString tunnel = unusableSecureTunnel();
        if (!tunnel.isEmpty()) {
            // Connecting without the tunnel the user ticked would expose what it hides.
            m_warningBox(tunnel + " cannot be used with the protocol and port shown. "
                + "Choose another port or untick " + tunnel + ".");
            return;
        }
        const OpenVpnConfigCipher option = m_strategy->selectedCipher();
        preferences = buildOpenVpnPreferences(option);
        qDebug() << "Connect OpenVPN 2.4 - connectVia: " << preferences->openVpnConnectVia()->key()
                 << " - cipher: " << option.displayText() << " " << m_strategy->cipherText();
    } else if (name == TunnelType::openConnect()->name()) {
        // Without a protocol list to choose from, OpenConnect uses TCP; OpenVPN uses UDP in the
        // same case.
        const ConnectVia *connectVia = m_model->hasOpenConnectProtocols()
            ? m_model->selectedOpenConnectConnectVia()
            : ConnectVia::tcp();
        qDebug() << "Connect OpenConnect - connectVia: " << connectVia->key();
        preferences.reset(new OpenConnectConnectionPreferences(m_currentSite, connectVia));
    } else if (name == TunnelType::ipSec()->name()) {
        preferences.reset(new IpSecConnectionPreferences(m_currentSite));
    } else if (name == TunnelType::wireGuard()->name()) {
        qDebug() << "Connect WireGuard";
        preferences.reset(
            new WireGuardConnectionPreferences(m_currentSite, m_model->selectedWireGuardPort()));
    } else {
        qDebug() << "Can not connect, unknown tunnel type" << name;
        return;
    }
    // Flag and button are set before the signal. A directly connected slot may report a new state
    // during the emit, and setting them afterwards would leave Connect disabled although the
    // outcome had already arrived.
    m_startRequested = true;
    m_model->setConnectEnable(false);
    emit m_model->startVpn(preferences);
}

QSharedPointer<ConnectionPreferences> QmlGuiConnectModelHelper::buildOpenVpnPreferences(
    const OpenVpnConfigCipher &option) const
{
    const ConnectVia *connectVia
        = m_model->hasOpenVpnProtocols() ? m_model->selectedOpenVpnConnectVia() : ConnectVia::udp();
    const QString cipher = m_model->cipherTextOpenVpn();
    // Falls back to the option's own port with no port list and no secure tunnel.
    // startConnection() gets here in this case only if no tunnel is ticked.
    if (!m_model->hasOpenVpnProtocols() || !m_model->isSelectedPortGroupValid()) {
        qDebug() << "Connect OpenVPN 2.4 - WARNING: Protocol or Port not valid.";
        return QSharedPointer<ConnectionPreferences>(new OpenVpnConnectionPreferences(m_currentSite,
            connectVia, cipher, option.auth(), option.port(), {}, SecureTunnelNone, 0, 0));
    }
    // At most one tunnel is used, the first ticked in this order: with ShadowSocks and WsTunnel
    // both ticked, ShadowSocks wins. unusableSecureTunnel() tests in the same order, so its
    // warning names the tunnel that would have been used.
    SecureTunnelMode mode = SecureTunnelNone;
    if (m_model->checkSTunnel())
        mode = SecureTunnelSTunnel;
    else if (m_model->checkShadowsocks())
        mode = SecureTunnelShadowSocks;
    else if (m_model->checkWsstunnel())
        mode = SecureTunnelWsTunnel;
    // The ShadowSocks and WsTunnel ports are both passed on whatever the mode is; the mode tells
    // which tunnel applies.
    const int shadowSocksPort = m_model->selectedShadowSocksPort();
    return QSharedPointer<ConnectionPreferences>(
        new OpenVpnConnectionPreferences(m_currentSite, connectVia, cipher, option.auth(),
            option.port(), cipherOptionPorts(m_model->selectedPortGroup()), mode, shadowSocksPort,
            m_model->selectedWsTunnelPort()));
}

// The ticked tunnel when the rows offer no valid protocol and port to wrap.
QString QmlGuiConnectModelHelper::unusableSecureTunnel() const
{
    // Must stay the exact opposite of the fallback condition in buildOpenVpnPreferences(); if they
    // drift apart, a ticked tunnel could be dropped without a warning.
    if (m_model->hasOpenVpnProtocols() && m_model->isSelectedPortGroupValid())
        return QString();
    if (m_model->checkSTunnel())
        return QStringLiteral("STunnel");
    if (m_model->checkShadowsocks())
        return QStringLiteral("ShadowSocks");
    if (m_model->checkWsstunnel())
        return QStringLiteral("WsTunnel");
    // Nothing is ticked, so there is nothing to lose and the connection may go ahead with the
    // fallback values.
    return QString();
}

void QmlGuiConnectModelHelper::openSettingsDialog()
{
    // Before the first connection state arrives m_state is null, which counts as not protected.
    const bool killSwitchActive = m_state && m_state->isNetworkGloballyProtected();
    // The window the gear was pressed in; taken before the dialog takes the focus.
    QWindow *mainView = QGuiApplication::focusWindow();
    SettingsDialog dialog(
        m_model->dialogParent(), m_osAbstraction, m_backend, killSwitchActive, true);
    dialog.setWindowModality(Qt::ApplicationModal);
    // A Quick view cannot parent a widget: the dialog stays above it as its
    // transient child instead.
    if (!m_model->dialogParent() && mainView) {
        // Called for its side effect: winId() makes Qt create the native window, and until then
        // windowHandle() returns null.
        dialog.winId();
        dialog.windowHandle()->setTransientParent(mainView);
    }
    // Blocks in a nested event loop, so messages can still reach this helper and change its site
    // or lists while the dialog is open.
    dialog.exec();
    updateServerSiteLists(ServerSiteDetailsLists(globalServerSiteDetailsLists()));
    if (dialog.isDefaultServerChanged()) {
        selectStartupServerSite();
        // Set after the list update above, which would otherwise have used it up. The start-up
        // site is thus chosen now from the present lists and once more when the next ones arrive.
        reselectStartupSite();
    }
    // The refresh below still runs after this signal, so its receiver must keep the model and this
    // helper alive until this method has returned.
    if (dialog.isGuiThemeChanged())
        emit m_model->closeWindowAndCreateNew();
    refreshConnectSettings();
}
