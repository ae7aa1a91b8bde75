/*
 * Turns connection parameters, connection states and byte counts into the texts, colours and flags
 * of the status model. showConnectingServer resets the screen for a new connection and has to come
 * first, since it sets m_site, from which the later steps take the site id for the pin and
 * favourite settings. vpnConnectionState then runs for each state and calls the show methods in
 * order; the clock is started by a CONNECTED state and stopped by any other. The last state and
 * remote address are kept so that a click on the pin can redraw at once.
 */
#include "qml/QmlGuiStatusModelHelper.h"

#include "base/Duration.h"
#include "messaging/ByteCount.h"
#include "messaging/ConnectedState.h"
#include "model/CountryCode.h"
#include "model/ProtocolText.h"
#include "model/TunnelType.h"
#include "qml/QmlGuiStatusModel.h"
#include "serverlist/ConnectionParameters.h"
#include "settings/GuiSettings.h"

#include <QDebug>
#include <QHostAddress>

namespace {

const QString notAvailable = QStringLiteral("n/a");
// The comparison is exact and case-sensitive; any other state text counts as not connected.
const QString connected = QStringLiteral("CONNECTED");
const QString grey = QStringLiteral("#6e7275");
const QString green = QStringLiteral("#55ce33");
const QString red = QStringLiteral("#d91219");

} // namespace

QmlGuiStatusModelHelper::QmlGuiStatusModelHelper(
    QmlGuiStatusModel *model, const QString &whatsMyIpUrl)
    : m_model(model), m_whatsMyIpUrl(whatsMyIpUrl)
{
    m_clock.setInterval(defaultClockIntervalMs);
    m_clock.setSingleShot(false);
    // With the model as receiver, Qt drops the connection when the model is destroyed; the tick
    // goes through the model's slot and comes back to refreshConnectionTime here.
    QObject::connect(&m_clock, &QTimer::timeout, model, &QmlGuiStatusModel::refreshConnectionTime);
}

QmlGuiStatusModelHelper::~QmlGuiStatusModelHelper()
{
    m_clock.stop();
}

void QmlGuiStatusModelHelper::showConnectingServer(
    const QSharedPointer<ConnectionParameters> &parameters)
{
    // A clock left running by the previous connection would overwrite "n/a".
    m_clock.stop();
    // An empty state makes a redraw before the first real state show pinning as unavailable.
    m_lastState.clear();
    m_lastRemoteIp.clear();
    m_model->setPfsAndTlsVersionText(QStringLiteral("n/a / n/a"));
    m_model->setPfsAndTlsVersionToolTip(QString());
    m_model->setTunnelTypeName(parameters->tunnelType()->name());
    m_site = parameters->serverSite();
    GuiSettings settings;
    m_site.loadSiteSettings(settings);
    const CountryCode *country = CountryCode::lookup(m_site.countryCode());
    m_model->setFlag(country->flagPngPath());
    m_model->setFlagSvg(country->flagSvgPath());
    m_model->setCountry(country->name());
    m_model->setCity(m_site.city());
    m_model->setFavorite(m_site.isFavorite());
    m_model->setIsObsTCP(parameters->hasCipherOption());
    m_model->setStealthIcon(parameters->secureTunnelMode() == SecureTunnelShadowSocks);
    m_model->setIsSSLConnection(parameters->secureTunnelMode() == SecureTunnelSTunnel);
    m_model->setProtocol(protocolToString(parameters->protocol()));
    m_model->setCipher(parameters->cipher());
    m_model->setStatusText(notAvailable);
    m_model->setStatusColor(grey);
    m_model->setStatusIconColor(grey);
    m_model->setLocalIp(notAvailable);
    // Needs m_site from above: the id selects the pin setting, and the site may have a dedicated
    // address to show although no remote address is known yet.
    showRemoteIp(QString(), QString());
    m_model->setPublicIp(notAvailable);
    m_model->setSentByte(notAvailable);
    m_model->setReceivedByte(notAvailable);
    m_connectionTimeMs = 0;
    m_connectedAt = QDateTime();
    m_model->setConnectedFor(notAvailable);
    if (parameters->hasAuthOption()) {
        m_model->setEnableHmacWidget(true);
        m_model->setTextHmac(parameters->auth());
    } else {
        m_model->setEnableHmacWidget(false);
    }
}

void QmlGuiStatusModelHelper::vpnConnectionState(const ConnectedState &state)
{
    qDebug() << "StatusWidget::vpnConnectionState";
    // Both times are stored before the show calls, because refreshConnectionTime at the end, and
    // each later tick, computes from them.
    m_connectionTimeMs = state.connectionTime();
    m_connectedAt = state.connectedAt();
    qDebug() << "Connection Times updated: " << state.connectionCount() << state.startedAt()
             << state.connectedAt() << state.connectionTime();
    qDebug() << "State isStateChanged(): " << state.isStateChanged();
    qDebug() << "State isTlsCipherChange(): " << state.isTlsCipherChange();
    qDebug() << "State isDtlsCipherChange(): " << state.isDtlsCipherChange();
    qDebug() << "State updated: - " << state.state();
    showConnectionState(state.state(), state.localIp(), state.remoteIp(), state.dnsName());
    qDebug() << "TlsCipher changed - "
             << "isPfs=" << state.isPfs() << state.tlsVersion() << state.cipherInfo();
    showTlsInfo(state.isPfs(), state.tlsVersion(), state.cipherInfo());
    // DTLS details come second and overwrite the TLS text, caption and, if not empty, cipher; a
    // state without a DTLS version keeps the TLS ones.
    if (!state.dtlsVersion().isEmpty()) {
        qDebug() << "DTlsCipher changed - " << state.dtlsVersion() << state.dtlsCipherInfo();
        showDtlsInfo(state.isPfs(), state.dtlsVersion(), state.dtlsCipherInfo());
    }
    showPublicIp(state);
    refreshConnectionTime();
}

void QmlGuiStatusModelHelper::showConnectionState(
    const QString &state, const QString &localIp, const QString &remoteIp, const QString &dnsName)
{
    m_lastState = state;
    m_lastRemoteIp = remoteIp;
    if (state != connected) {
        m_model->setStatusColor(red);
        m_model->setStatusIconColor(red);
        m_clock.stop();
    } else {
        m_model->setStatusColor(green);
        m_model->setStatusIconColor(green);
        m_clock.start();
    }
    m_model->setStatusText(state);
    m_model->setLocalIp(localIp.isEmpty() ? notAvailable : localIp);
    m_model->setDnsName(dnsName);
    showRemoteIp(state, remoteIp);
    GuiSettings settings;
    // Picks up a favourite changed since the last state through setFavorite, which writes to the
    // settings only.
    m_site.loadSiteSettings(settings);
    m_model->setFavorite(m_site.isFavorite());
}

// A pin wins over a dedicated address, and only without either is the address called random. In
// each case a known remote address is shown; the pinned address, the dedicated one or n/a fills in
// while it is empty.
void QmlGuiStatusModelHelper::showRemoteIp(const QString &state, const QString &remoteIp)
{
    GuiSettings settings;
    const QString siteId = m_site.serverSiteId();
    if (settings.isPinnedIpEnabled(siteId)) {
        const QString pinned = settings.pinnedIp(siteId).toString();
        const QString toolTip
            = QStringLiteral("VPN is using the pinned IP address %1.").arg(pinned);
        m_model->setRemoteIpLabel(QStringLiteral("Pinned IP"));
        m_model->setRemoteIpText(remoteIp.isEmpty() ? pinned : remoteIp);
        m_model->setToolTipRemoteIpLabel(toolTip);
        m_model->setToolTipRemoteIp(toolTip);
        m_model->setShowPinServer(true);
        m_model->setCheckedPin(true);
        m_model->setToolTipPinServerIp(QStringLiteral("Disable pinned IP address."));
    } else if (m_site.isDedicatedIp()) {
        const QString toolTip = QStringLiteral("VPN is using a dedicated IP address.");
        m_model->setRemoteIpLabel(QStringLiteral("Dedicated IP"));
        m_model->setRemoteIpText(remoteIp.isEmpty() ? m_site.dedicatedIp() : remoteIp);
        m_model->setToolTipRemoteIpLabel(toolTip);
        m_model->setToolTipRemoteIp(toolTip);
        // The button is hidden, so its check mark and tool tip are not set in this branch.
        m_model->setShowPinServer(false);
    } else {
        const QString toolTip = QStringLiteral("VPN is using a random IP address.");
        const QString shown = remoteIp.isEmpty() ? notAvailable : remoteIp;
        m_model->setRemoteIpLabel(QStringLiteral("Remote IP"));
        m_model->setRemoteIpText(shown);
        m_model->setToolTipRemoteIpLabel(toolTip);
        m_model->setToolTipRemoteIp(toolTip);
        m_model->setShowPinServer(true);
        m_model->setCheckedPin(false);
        m_model->setToolTipPinServerIp(QStringLiteral("Pin VPN to IP address %1").arg(shown));
    }
    // Comes after the branches because it replaces the tool tip they set while there is no
    // connection.
    if (state != connected) {
        m_model->setEnablePinServerIp(false);
        m_model->setToolTipPinServerIp(
            QStringLiteral("IP address pinning is available when VPN is connected."));
    } else {
        m_model->setEnablePinServerIp(true);
    }
}

void QmlGuiStatusModelHelper::showTlsInfo(bool isPfs, const QString &version, const QString &cipher)
{
    showSecrecy(isPfs, version, cipher);
    m_model->setPfsAndTlsLabelText(QStringLiteral("PFS / TLS"));
}

void QmlGuiStatusModelHelper::showDtlsInfo(
    bool isPfs, const QString &version, const QString &cipher)
{
    showSecrecy(isPfs, version, cipher);
    m_model->setPfsAndTlsLabelText(QStringLiteral("PFS / DTLS"));
}

// Yes needs isPfs, No needs a cipher without it, and with neither the answer is unknown: isPfs
// false, version TLSv1.2 and an empty cipher give "n/a / TLSv1.2" and no tool tip.
void QmlGuiStatusModelHelper::showSecrecy(bool isPfs, const QString &version, const QString &cipher)
{
    const QString answer = isPfs ? QStringLiteral("Yes")
        : !cipher.isEmpty()      ? QStringLiteral("No")
                                 : notAvailable;
    m_model->setPfsAndTlsVersionToolTip(answer == notAvailable ? QString() : cipher);
    // An empty cipher keeps the configured one on screen.
    if (!cipher.isEmpty())
        m_model->setCipher(cipher);
    m_model->setPfsAndTlsVersionText(answer + QStringLiteral(" / ") + version);
}

void QmlGuiStatusModelHelper::showPublicIp(const ConnectedState &state)
{
    m_model->setPublicIp(QString());
    if (state.isPublicIpRemoteIp()) {
        // Escaping keeps quotes and ampersands in the URL from breaking the href attribute.
        m_model->setPublicIp(QStringLiteral("<a href=\"%1\" style=\"color: #FFFFFF\">Verified</a>")
                                 .arg(m_whatsMyIpUrl.toHtmlEscaped()));
        return;
    }
    switch (state.publicIpDetectionState()) {
    case ConnectedState::DETECTED: {
        const QString address = state.detectedPublicIp().toString();
        m_model->setToolTipPublicIp(address);
        m_model->setPublicIp(address);
        break;
    }
    case ConnectedState::FAILED:
        m_model->setToolTipPublicIp(QStringLiteral("Please try again."));
        m_model->setPublicIp(notAvailable);
        break;
    case ConnectedState::DETECTING:
        m_model->setToolTipPublicIp(QStringLiteral("Detecting"));
        // The dots run from none to three and start over: cycle 6 gives 6 % 4 = 2 dots, and cycle
        // 8 gives none.
        m_model->setPublicIp(
            QStringLiteral("Detecting") + QString(state.detectionCycle() % 4, QLatin1Char('.')));
        break;
    default:
        m_model->setToolTipPublicIp(notAvailable);
        m_model->setPublicIp(notAvailable);
    }
}

void QmlGuiStatusModelHelper::refreshConnectionTime()
{
    const QDateTime now = m_now();
    // A start time ahead of the local clock would make the added time negative; it is moved to now
    // for good, so counting begins at this call.
    if (m_connectedAt > now)
        m_connectedAt = now;
    // The reported duration is the base and the time since m_connectedAt is added: 60000 ms plus a
    // start 5000 ms ago gives 65000 ms. Without a valid start the base is shown alone.
    qint64 elapsed = m_connectionTimeMs;
    if (m_connectedAt.isValid())
        elapsed += m_connectedAt.msecsTo(now);
    m_model->setConnectedFor(Duration(elapsed).toString());
}

void QmlGuiStatusModelHelper::applyPinChoice()
{
    GuiSettings settings;
    const QString siteId = m_site.serverSiteId();
    if (m_model->checkedPin()) {
        // The address on screen is what gets pinned, and it is stored before the pin is switched
        // on.
        settings.setPinnedIp(siteId, QHostAddress(m_model->remoteIpText()));
        settings.setPinnedIpEnabled(siteId, true);
    } else {
        settings.setPinnedIpEnabled(siteId, false);
    }
    // Reads the settings just written, so the label and tool tips follow the new choice.
    showRemoteIp(m_lastState, m_lastRemoteIp);
}

void QmlGuiStatusModelHelper::setFavorite(bool favorite)
{
    GuiSettings settings;
    if (favorite)
        settings.addFavorite(m_site.serverSiteId());
    else
        settings.removeFavorite(m_site.serverSiteId());
}

// The argument order is received first, sent second, and ByteCount takes them the same way.
void QmlGuiStatusModelHelper::byteCount(quint64 bytesReceived, quint64 bytesSent)
{
    const ByteCount count(bytesReceived, bytesSent);
    m_model->setSentByte(count.sentAsText());
    m_model->setReceivedByte(count.receivedAsText());
}
