/*
 * Holds the texts and flags of the status screen and passes user actions on. The setters store a
 * value and emit the notify signal that makes bound QML read it again; they do no formatting or
 * checks. Pin, favourite and clock actions go to the helper, which for the pin and the clock
 * writes its results back through these same setters. Refreshing the public address and stopping
 * the VPN leave as signals for other objects to handle.
 */
#include "qml/QmlGuiStatusModel.h"

#include "qml/QmlGuiStatusModelHelper.h"

// The helper receives this while the model is still being constructed; the QObject base exists by
// then, which the helper's timer connection relies on.
QmlGuiStatusModel::QmlGuiStatusModel(const QString &whatsMyIpUrl, QObject *parent)
    : QObject(parent), m_helper(new QmlGuiStatusModelHelper(this, whatsMyIpUrl))
{
}

void QmlGuiStatusModel::setLocalIp(const QString &value)
{
    m_localIp = value;
    emit localIPChanged();
}

void QmlGuiStatusModel::setCity(const QString &value)
{
    m_city = value;
    emit cityChanged();
}

void QmlGuiStatusModel::setCountry(const QString &value)
{
    m_country = value;
    emit countryChanged();
}

// The PNG and the SVG path share flagChanged, so either setter makes bindings to both read again.
void QmlGuiStatusModel::setFlag(const QString &value)
{
    m_flag = value;
    emit flagChanged();
}

void QmlGuiStatusModel::setFlagSvg(const QString &value)
{
    m_flagSvg = value;
    emit flagChanged();
}

void QmlGuiStatusModel::setStealthIcon(bool value)
{
    m_stealthIcon = value;
    emit stealthIconChanged();
}

void QmlGuiStatusModel::setStealthLabel(bool value)
{
    m_stealthLabel = value;
    emit stealthLabelChanged();
}

void QmlGuiStatusModel::setIsObsTCP(bool value)
{
    m_isObsTCP = value;
    emit isObsTCPChanged();
}

void QmlGuiStatusModel::setIsSSLConnection(bool value)
{
    m_isSSLConnection = value;
    emit isSSLConnectionChanged();
}

void QmlGuiStatusModel::setProtocol(const QString &value)
{
    m_protocol = value;
    emit protocolChanged();
}

void QmlGuiStatusModel::setCipher(const QString &value)
{
    m_cipher = value;
    emit cipherChanged();
}

void QmlGuiStatusModel::setEnableCipherIcon(bool value)
{
    m_enableCipherIcon = value;
    emit cipherIconChanged();
}

void QmlGuiStatusModel::setStatusText(const QString &value)
{
    m_statusText = value;
    emit statusTextChanged();
}

// The colour is a string such as #55ce33, which QML converts to its color type.
void QmlGuiStatusModel::setStatusColor(const QString &value)
{
    m_statusColor = value;
    emit statusColorChanged();
}

void QmlGuiStatusModel::setStatusIconColor(const QString &value)
{
    m_statusIconColor = value;
    emit statusIconColorChanged();
}

void QmlGuiStatusModel::setPublicIp(const QString &value)
{
    m_publicIp = value;
    emit publicIpChanged();
}

// The signal is spelled sendByteChanged, the name a C++ connection has to use.
void QmlGuiStatusModel::setSentByte(const QString &value)
{
    m_sentByte = value;
    emit sendByteChanged();
}

void QmlGuiStatusModel::setReceivedByte(const QString &value)
{
    m_receivedByte = value;
    emit receivedByteChanged();
}

void QmlGuiStatusModel::setConnectedFor(const QString &value)
{
    m_connectedFor = value;
    emit connectedForChanged();
}

void QmlGuiStatusModel::setEnableHmacWidget(bool value)
{
    m_enableHmacWidget = value;
    emit enableHmacWidgetChanged();
}

void QmlGuiStatusModel::setTextHmac(const QString &value)
{
    m_textHmac = value;
    emit textHmacChanged();
}

void QmlGuiStatusModel::setEnablePinServerIp(bool value)
{
    m_enablePinServerIp = value;
    emit enablePinServerIpChanged();
}

// Sets the pin to a known value and signals, where toggleCheckedPin only flips it silently.
void QmlGuiStatusModel::setCheckedPin(bool value)
{
    m_checkedPin = value;
    emit checkedPinChanged();
}

void QmlGuiStatusModel::setShowPinServer(bool value)
{
    m_showPinServer = value;
    emit showPinServerChanged();
}

void QmlGuiStatusModel::setToolTipPinServerIp(const QString &value)
{
    m_toolTipPinServerIp = value;
    emit toolTipPinServerIpChanged();
}

void QmlGuiStatusModel::setToolTipRemoteIpLabel(const QString &value)
{
    m_toolTipRemoteIpLabel = value;
    emit toolTipRemoteIpLabelChanged();
}

void QmlGuiStatusModel::setRemoteIpLabel(const QString &value)
{
    m_remoteIpLabel = value;
    emit remoteIpLabelChanged();
}

void QmlGuiStatusModel::setToolTipRemoteIp(const QString &value)
{
    m_toolTipRemoteIp = value;
    emit toolTipRemoteIpChanged();
}

void QmlGuiStatusModel::setRemoteIpText(const QString &value)
{
    m_remoteIpText = value;
    emit remoteIpTextChanged();
}

void QmlGuiStatusModel::setToolTipPublicIp(const QString &value)
{
    m_toolTipPublicIp = value;
    emit toolTipPublicIpChanged();
}

void QmlGuiStatusModel::setPfsAndTlsVersionText(const QString &value)
{
    m_pfsAndTlsVersionText = value;
    emit pfsAndTlsTextChanged();
}

void QmlGuiStatusModel::setPfsAndTlsVersionToolTip(const QString &value)
{
    m_pfsAndTlsVersionToolTip = value;
    emit pfsAndTlsToolTipChanged();
}

// Carries the caption, which the helper switches between PFS / TLS and PFS / DTLS.
void QmlGuiStatusModel::setPfsAndTlsLabelText(const QString &value)
{
    m_pfsAndTlsLabelText = value;
    emit pfsAndTlsLabelChanged();
}

void QmlGuiStatusModel::setTunnelTypeName(const QString &value)
{
    m_tunnelTypeName = value;
    emit tunnelTypeNameChanged();
}

void QmlGuiStatusModel::setShowStatusDrawer(bool value)
{
    m_showStatusDrawer = value;
    emit showStatusDrawerChanged();
}

void QmlGuiStatusModel::setDnsName(const QString &value)
{
    m_dnsName = value;
    emit dnsNameChanged();
}

// Changes only what the screen shows; setServerAsFavorite and unsetServerAsFavorite are the calls
// that store the choice.
void QmlGuiStatusModel::setFavorite(bool value)
{
    m_favorite = value;
    emit favoriteChanged();
}

void QmlGuiStatusModel::emitRefreshPublicIp()
{
    emit refreshPublicIp();
}

void QmlGuiStatusModel::emitStopOpenVpn()
{
    emit stopOpenVpn();
}

void QmlGuiStatusModel::on_pinServerIP_clicked()
{
    // The flip comes first because applyPinChoice reads checkedPin to decide whether to store the
    // shown address or switch the pin off.
    toggleCheckedPin();
    m_helper->applyPinChoice();
}

// Writes the setting only: the favorite property follows when the helper next loads the site
// settings, on a new state or a new connection.
void QmlGuiStatusModel::setServerAsFavorite()
{
    m_helper->setFavorite(true);
}

void QmlGuiStatusModel::unsetServerAsFavorite()
{
    m_helper->setFavorite(false);
}

// Runs once per timer tick while the clock is on, and can also be called from outside as a slot.
void QmlGuiStatusModel::refreshConnectionTime()
{
    m_helper->refreshConnectionTime();
}
