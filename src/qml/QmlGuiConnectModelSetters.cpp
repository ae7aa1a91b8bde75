/*
 * Backs a set of QML-facing properties with one member and one change signal each. Each setter
 * assigns first and emits second, so a directly connected slot or binding that reads the property
 * back already sees the new value. The setters are independent: none calls another or adjusts a
 * related member, so a caller that wants a consistent group, such as a text and its enable flag,
 * has to set each part itself. As no setter compares old and new, a directly connected slot must
 * not call the same setter unconditionally, or the two would recurse without end.
 */
#include "qml/QmlGuiConnectModel.h"

// The plain setters of the display properties: each stores and emits, also
// for an unchanged value.

void QmlGuiConnectModel::setServerSiteEnable(bool value)
{
    m_serverSiteEnable = value;
    emit serverSiteEnableChanged();
}

void QmlGuiConnectModel::setProtocolOpenVpnEnable(bool value)
{
    m_protocolOpenVpnEnable = value;
    emit protocolOpenVpnEnableChanged();
}

void QmlGuiConnectModel::setProtocolOpenConnectEnable(bool value)
{
    m_protocolOpenConnectEnable = value;
    emit protocolOpenConnectEnableChanged();
}

void QmlGuiConnectModel::setConnectEnable(bool value)
{
    m_connectEnable = value;
    emit connectEnableChanged();
}

// Shares countryFlagChanged with setCountryFlagSvg, so replacing both pictures emits that signal
// twice. After the first emit, readers see one new and one old picture until the second setter has
// run.
void QmlGuiConnectModel::setCountryFlag(const QString &value)
{
    m_countryFlag = value;
    emit countryFlagChanged();
}

// Stores its own member and derives nothing from m_countryFlag, unlike the loading model, which
// computes its SVG path from the PNG path. Both pictures therefore have to be set when the country
// changes.
void QmlGuiConnectModel::setCountryFlagSvg(const QString &value)
{
    m_countryFlagSvg = value;
    emit countryFlagChanged();
}

void QmlGuiConnectModel::setCountryName(const QString &value)
{
    m_countryName = value;
    emit countryNameChanged();
}

void QmlGuiConnectModel::setCityName(const QString &value)
{
    m_cityName = value;
    emit cityNameChanged();
}

void QmlGuiConnectModel::setEnableTunnelType(bool value)
{
    m_enableTunnelType = value;
    emit enableTunnelTypeChanged();
}

// Takes the text as given; whether a cipher can be chosen is held separately, by
// setEnableCipherOpenVpnSelection.
void QmlGuiConnectModel::setCipherTextOpenVpn(const QString &value)
{
    m_cipherTextOpenVpn = value;
    emit cipherTextOpenVpnChanged();
}

void QmlGuiConnectModel::setCheckPinServerIp(bool value)
{
    m_checkPinServerIp = value;
    emit checkPinServerIpChanged();
}

void QmlGuiConnectModel::setToolTipPinSerIp(const QString &value)
{
    m_toolTipPinSerIp = value;
    emit toolTipPinSerIpChanged();
}

void QmlGuiConnectModel::setLineThroughPinIp(bool value)
{
    m_lineThroughPinIp = value;
    emit lineThroughPinIpChanged();
}

void QmlGuiConnectModel::setToolTipRemoteIp(const QString &value)
{
    m_toolTipRemoteIp = value;
    emit toolTipRemoteIpChanged();
}

void QmlGuiConnectModel::setTextRemoteIp(const QString &value)
{
    m_textRemoteIp = value;
    emit textRemoteIpChanged();
}

// The widget, its label, its address and its forget action each have their own flag. Switching
// this one off leaves the other three as they were.
void QmlGuiConnectModel::setEnableRemoteIpWidget(bool value)
{
    m_enableRemoteIpWidget = value;
    emit enableRemoteIpWidgetChanged();
}

void QmlGuiConnectModel::setEnablePinServerIp(bool value)
{
    m_enablePinServerIp = value;
    emit enablePinServerIpChanged();
}

void QmlGuiConnectModel::setEnableRemoteIp(bool value)
{
    m_enableRemoteIp = value;
    emit enableRemoteIpChanged();
}

void QmlGuiConnectModel::setEnableRemoteIpLabel(bool value)
{
    m_enableRemoteIpLabel = value;
    emit enableRemoteIpLabelChanged();
}

void QmlGuiConnectModel::setEnableRemoteIpForget(bool value)
{
    m_enableRemoteIpForget = value;
    emit enableRemoteIpForgetChanged();
}

// Works like the remote IP group: this flag, the label's, the address's and the text are four
// separate values, and clearing one does not clear the rest.
void QmlGuiConnectModel::setEnableDedicatedIpWidget(bool value)
{
    m_enableDedicatedIpWidget = value;
    emit enableDedicatedIpWidgetChanged();
}

void QmlGuiConnectModel::setEnableDedicatedIpLabel(bool value)
{
    m_enableDedicatedIpLabel = value;
    emit enableDedicatedIpLabelChanged();
}

void QmlGuiConnectModel::setEnableDedicatedIp(bool value)
{
    m_enableDedicatedIp = value;
    emit enableDedicatedIpChanged();
}

void QmlGuiConnectModel::setTextDedicatedIp(const QString &value)
{
    m_textDedicatedIp = value;
    emit textDedicatedIpChanged();
}

void QmlGuiConnectModel::setEnableOpenConnectConfigWidget(bool value)
{
    m_enableOpenConnectConfigWidget = value;
    emit enableOpenConnectConfigWidgetChanged();
}

void QmlGuiConnectModel::setEnableOpenVpnConfigWidget(bool value)
{
    m_enableOpenVpnConfigWidget = value;
    emit enableOpenVpnConfigWidgetChanged();
}

void QmlGuiConnectModel::setEnableWireGuardConfigWidget(bool value)
{
    m_enableWireGuardConfigWidget = value;
    emit enableWireGuardConfigWidgetChanged();
}

void QmlGuiConnectModel::setEnableSTunnel(bool value)
{
    m_enableSTunnel = value;
    emit enableSTunnelChanged();
}

void QmlGuiConnectModel::setEnableShadowsocks(bool value)
{
    m_enableShadowsocks = value;
    emit enableShadowsocksChanged();
}

void QmlGuiConnectModel::setEnableWsstunnel(bool value)
{
    m_enableWsstunnel = value;
    emit enableWsstunnelChanged();
}

void QmlGuiConnectModel::setEnableStealthIcon(bool value)
{
    m_enableStealthIcon = value;
    emit enableStealthIconChanged();
}

void QmlGuiConnectModel::setEnableStealthLabel(bool value)
{
    m_enableStealthLabel = value;
    emit enableStealthLabelChanged();
}

void QmlGuiConnectModel::setEnableObsTCPInfo(bool value)
{
    m_enableObsTCPInfo = value;
    emit enableObsTCPInfoChanged();
}

void QmlGuiConnectModel::setEnableSSLInfo(bool value)
{
    m_enableSSLInfo = value;
    emit enableSSLInfoChanged();
}

// The signal carries the setter's name, setProtocolOpenVpnAtChanged, unlike most of the signals
// here. Connections must use exactly that name. The value is stored without a range check.
void QmlGuiConnectModel::setProtocolOpenVpnAt(int value)
{
    m_protocolOpenVpnAt = value;
    emit setProtocolOpenVpnAtChanged();
}

void QmlGuiConnectModel::setEnablePortOpenVpnSelection(bool value)
{
    m_enablePortOpenVpnSelection = value;
    emit enablePortOpenVpnSelectionChanged();
}

// Holds the port entry as a string, whereas the protocol and OpenConnect positions are integers.
// Its signal also keeps the "set" prefix.
void QmlGuiConnectModel::setPortOpenVpnAt(const QString &value)
{
    m_portOpenVpnAt = value;
    emit setPortOpenVpnAtChanged();
}

void QmlGuiConnectModel::setEnableCipherOpenVpnSelection(bool value)
{
    m_enableCipherOpenVpnSelection = value;
    emit enableCipherOpenVpnSelectionChanged();
}

void QmlGuiConnectModel::setEnableOpenConnectSelection(bool value)
{
    m_enableOpenConnectSelection = value;
    emit enableOpenConnectSelectionChanged();
}

void QmlGuiConnectModel::setEnableWireGuardSelection(bool value)
{
    m_enableWireGuardSelection = value;
    emit enableWireGuardSelectionChanged();
}

// The third setter whose signal starts with "set". The index is stored unchecked, so the caller
// answers for its range.
void QmlGuiConnectModel::setIndexOpenConnectAt(int value)
{
    m_indexOpenConnectAt = value;
    emit setIndexOpenConnectAtChanged();
}

void QmlGuiConnectModel::setShowConnectDrawer(bool value)
{
    m_showConnectDrawer = value;
    emit showConnectDrawerChanged();
}

// Stores the text only. An empty text does not reset the flag of setLoginStatusHasError, and a new
// text does not raise it.
void QmlGuiConnectModel::setLoginStatusError(const QString &value)
{
    m_loginStatusError = value;
    emit loginStatusErrorChanged();
}

// Independent of the message, so when raising an error it is best to set the text first: whoever
// reacts to this signal then reads the matching text.
void QmlGuiConnectModel::setLoginStatusHasError(bool value)
{
    m_loginStatusHasError = value;
    emit loginStatusHasErrorChanged();
}
