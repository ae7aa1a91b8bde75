/*
 * Gives QML one object to bind to for the connect screen. The program pushes values and combo
 * entries in through setters and add methods, and the notify signal of a property makes QML read
 * it again. QML sends picks back through the WRITE accessors and the handlers whose names begin
 * with on_. Other code then reads the outcome from the getters of the selection instead of looking
 * at the combos. A list is refilled by its clear method, then one add call per entry, and then the
 * selection, since an index or label makes sense only against entries that are present.
 */
#pragma once

#include "model/ConnectionPreferences.h"
#include "model/OpenVpnConfigCipher.h"
#include "model/ServerSiteDetails.h"
#include "qml/OpenConnectProtocol.h"
#include "qml/OpenVpnPort.h"
#include "qml/OpenVpnProtocol.h"
#include "qml/TunnelTypeList.h"
#include "qml/WireGuardPort.h"
#include "qml/WsTunnelPort.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <vector>

class ConnectVia;
// An incomplete type is enough for the QSharedPointer member: the deleter is bound where the
// helper is created, in the source file.
class QmlGuiConnectModelHelper;
class QWidget;
class TunnelType;

// The connect screen's display state: the chosen server site, the tunnel type
// with its option rows and the combo entries. Decisions are the helper's and
// its option strategy's; user actions go to them.
//
// Setters store and emit every time, also for an unchanged value: the
// documents rely on the signal to re-read a combo's entry.
class QmlGuiConnectModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool serverSiteEnable READ serverSiteEnable NOTIFY serverSiteEnableChanged)
    Q_PROPERTY(
        bool protocolOpenVpnEnable READ protocolOpenVpnEnable NOTIFY protocolOpenVpnEnableChanged)
    Q_PROPERTY(bool protocolOpenConnectEnable READ protocolOpenConnectEnable NOTIFY
            protocolOpenConnectEnableChanged)
    Q_PROPERTY(bool connectEnable READ connectEnable NOTIFY connectEnableChanged)
    Q_PROPERTY(QString countryFlag READ countryFlag NOTIFY countryFlagChanged)
    Q_PROPERTY(QString countryFlagSvg READ countryFlagSvg NOTIFY countryFlagChanged)
    Q_PROPERTY(QString countryName READ countryName NOTIFY countryNameChanged)
    Q_PROPERTY(QString cityName READ cityName NOTIFY cityNameChanged)
    Q_PROPERTY(bool enableTunnelType READ enableTunnelType NOTIFY enableTunnelTypeChanged)
    Q_PROPERTY(QString cipherTextOpenVpn READ cipherTextOpenVpn WRITE setCipherTextOpenVpn NOTIFY
            cipherTextOpenVpnChanged)
    Q_PROPERTY(bool enableAutoConnect READ enableAutoConnect WRITE setEnableAutoConnect NOTIFY
            enableAutoConnectChanged)
    Q_PROPERTY(QString iksInterfaceText READ iksInterfaceText NOTIFY iksInterfaceTextChanged)
    Q_PROPERTY(bool enableIksInterface READ enableIksInterface NOTIFY enableIksInterfaceChanged)
    Q_PROPERTY(bool checkPinServerIp READ checkPinServerIp WRITE setCheckPinServerIp NOTIFY
            checkPinServerIpChanged)
    Q_PROPERTY(QString toolTipPinSerIp READ toolTipPinSerIp NOTIFY toolTipPinSerIpChanged)
    Q_PROPERTY(bool lineThroughPinIp READ lineThroughPinIp NOTIFY lineThroughPinIpChanged)
    Q_PROPERTY(QString toolTipRemoteIp READ toolTipRemoteIp NOTIFY toolTipRemoteIpChanged)
    Q_PROPERTY(QString textRemoteIp READ textRemoteIp NOTIFY textRemoteIpChanged)
    Q_PROPERTY(
        bool enableRemoteIpWidget READ enableRemoteIpWidget NOTIFY enableRemoteIpWidgetChanged)
    Q_PROPERTY(bool enablePinServerIp READ enablePinServerIp NOTIFY enablePinServerIpChanged)
    Q_PROPERTY(bool enableRemoteIp READ enableRemoteIp NOTIFY enableRemoteIpChanged)
    Q_PROPERTY(bool enableRemoteIpLabel READ enableRemoteIpLabel NOTIFY enableRemoteIpLabelChanged)
    Q_PROPERTY(
        bool enableRemoteIpForget READ enableRemoteIpForget NOTIFY enableRemoteIpForgetChanged)
    Q_PROPERTY(bool enableDedicatedIpWidget READ enableDedicatedIpWidget NOTIFY
            enableDedicatedIpWidgetChanged)
    Q_PROPERTY(bool enableDedicatedIpLabel READ enableDedicatedIpLabel NOTIFY
            enableDedicatedIpLabelChanged)
    Q_PROPERTY(bool enableDedicatedIp READ enableDedicatedIp NOTIFY enableDedicatedIpChanged)
    Q_PROPERTY(QString textDedicatedIp READ textDedicatedIp NOTIFY textDedicatedIpChanged)
    Q_PROPERTY(bool enableOpenConnectConfigWidget READ enableOpenConnectConfigWidget NOTIFY
            enableOpenConnectConfigWidgetChanged)
    Q_PROPERTY(bool enableOpenVpnConfigWidget READ enableOpenVpnConfigWidget NOTIFY
            enableOpenVpnConfigWidgetChanged)
    Q_PROPERTY(bool enableWireGuardConfigWidget READ enableWireGuardConfigWidget NOTIFY
            enableWireGuardConfigWidgetChanged)
    Q_PROPERTY(bool enableSTunnel READ enableSTunnel NOTIFY enableSTunnelChanged)
    Q_PROPERTY(bool enableShadowsocks READ enableShadowsocks NOTIFY enableShadowsocksChanged)
    Q_PROPERTY(bool enableWsstunnel READ enableWsstunnel NOTIFY enableWsstunnelChanged)
    Q_PROPERTY(bool enableStealthIcon READ enableStealthIcon NOTIFY enableStealthIconChanged)
    Q_PROPERTY(bool enableStealthLabel READ enableStealthLabel NOTIFY enableStealthLabelChanged)
    Q_PROPERTY(bool enableObsTCPInfo READ enableObsTCPInfo NOTIFY enableObsTCPInfoChanged)
    Q_PROPERTY(bool enableSSLInfo READ enableSSLInfo NOTIFY enableSSLInfoChanged)
    Q_PROPERTY(bool checkSTunnel READ checkSTunnel WRITE setCheckSTunnel NOTIFY checkSTunnelChanged)
    Q_PROPERTY(bool checkShadowsocks READ checkShadowsocks WRITE setCheckShadowsocks NOTIFY
            checkShadowsocksChanged)
    Q_PROPERTY(bool checkWsstunnel READ checkWsstunnel WRITE setCheckWsstunnel NOTIFY
            checkWsstunnelChanged)
    Q_PROPERTY(
        QVariantList openVpnProtocolList READ openVpnProtocolList NOTIFY openVpnProtocolListChanged)
    Q_PROPERTY(QVariantList openConnectProtocolList READ openConnectProtocolList NOTIFY
            openConnectProtocolListChanged)
    Q_PROPERTY(QVariantList openVpnPortList READ openVpnPortList NOTIFY openVpnPortListChanged)
    Q_PROPERTY(
        QVariantList wireguardPortList READ wireguardPortList NOTIFY wireguardPortListChanged)
    Q_PROPERTY(QVariantList tunnelTypeList READ tunnelTypeList NOTIFY tunnelTypeListChanged)
    Q_PROPERTY(int setProtocolOpenVpnAt READ protocolOpenVpnAt NOTIFY setProtocolOpenVpnAtChanged)
    Q_PROPERTY(bool enablePortOpenVpnSelection READ enablePortOpenVpnSelection NOTIFY
            enablePortOpenVpnSelectionChanged)
    Q_PROPERTY(QString setPortOpenVpnAt READ portOpenVpnAt NOTIFY setPortOpenVpnAtChanged)
    Q_PROPERTY(QStringList cipherOpenVpnList READ cipherOpenVpnList NOTIFY cipherOpenVpnListChanged)
    Q_PROPERTY(bool enableCipherOpenVpnSelection READ enableCipherOpenVpnSelection NOTIFY
            enableCipherOpenVpnSelectionChanged)
    Q_PROPERTY(bool enableOpenConnectSelection READ enableOpenConnectSelection NOTIFY
            enableOpenConnectSelectionChanged)
    Q_PROPERTY(bool enableWireGuardSelection READ enableWireGuardSelection NOTIFY
            enableWireGuardSelectionChanged)
    Q_PROPERTY(
        int setIndexOpenConnectAt READ indexOpenConnectAt NOTIFY setIndexOpenConnectAtChanged)
    Q_PROPERTY(int indexWireGuardPort READ indexWireGuardPort NOTIFY indexWireGuardPortChanged)
    Q_PROPERTY(int setIndexTunnelType READ indexTunnelType NOTIFY setIndexTunnelTypeChanged)
    Q_PROPERTY(bool serverListEmpty READ serverListEmpty NOTIFY serverListEmptyChanged)
    Q_PROPERTY(bool showConnectDrawer READ showConnectDrawer WRITE setShowConnectDrawer NOTIFY
            showConnectDrawerChanged)
    Q_PROPERTY(
        QVariantList shadowSocksPorts READ shadowSocksPorts NOTIFY shadowSocksPortListChanged)
    Q_PROPERTY(int shadowSocksIndex READ shadowSocksIndex WRITE setShadowSocksIndex NOTIFY
            shadowSocksPortChanged)
    Q_PROPERTY(
        QVariantList wsstunnelPortList READ wsstunnelPortList NOTIFY wsstunnelPortListChanged)
    Q_PROPERTY(int indexWsstunnelPort READ indexWsstunnelPort NOTIFY indexWsstunnelPortChanged)
    Q_PROPERTY(QString loginStatusError READ loginStatusError NOTIFY loginStatusErrorChanged)
    Q_PROPERTY(bool loginStatusHasError READ loginStatusHasError NOTIFY loginStatusHasErrorChanged)
    Q_PROPERTY(bool favorite READ favorite WRITE setFavorite NOTIFY favoriteChanged)

public:
    // dialogParent: the parent of the settings dialog; may be null.
    QmlGuiConnectModel(QObject *parent, QWidget *dialogParent);

    // Shares ownership: a caller that keeps the pointer keeps the helper alive, possibly longer
    // than this model.
    QSharedPointer<QmlGuiConnectModelHelper> helper() const { return m_helper; }
    QWidget *dialogParent() const { return m_dialogParent; }

    bool serverSiteEnable() const { return m_serverSiteEnable; }
    bool protocolOpenVpnEnable() const { return m_protocolOpenVpnEnable; }
    bool protocolOpenConnectEnable() const { return m_protocolOpenConnectEnable; }
    bool connectEnable() const { return m_connectEnable; }
    // Both flag properties notify through countryFlagChanged, so a binding to either one is
    // evaluated again on that signal.
    QString countryFlag() const { return m_countryFlag; }
    QString countryFlagSvg() const { return m_countryFlagSvg; }
    QString countryName() const { return m_countryName; }
    QString cityName() const { return m_cityName; }
    bool enableTunnelType() const { return m_enableTunnelType; }
    // Follows the cipher combo too: its handlers write the text without a signal, so a binding may
    // lag behind what this getter returns.
    QString cipherTextOpenVpn() const { return m_cipherTextOpenVpn; }
    bool enableAutoConnect() const { return m_enableAutoConnect; }
    QString iksInterfaceText() const { return m_iksInterfaceText; }
    bool enableIksInterface() const { return m_enableIksInterface; }
    bool checkPinServerIp() const { return m_checkPinServerIp; }
    QString toolTipPinSerIp() const { return m_toolTipPinSerIp; }
    bool lineThroughPinIp() const { return m_lineThroughPinIp; }
    QString toolTipRemoteIp() const { return m_toolTipRemoteIp; }
    QString textRemoteIp() const { return m_textRemoteIp; }
    bool enableRemoteIpWidget() const { return m_enableRemoteIpWidget; }
    bool enablePinServerIp() const { return m_enablePinServerIp; }
    bool enableRemoteIp() const { return m_enableRemoteIp; }
    bool enableRemoteIpLabel() const { return m_enableRemoteIpLabel; }
    bool enableRemoteIpForget() const { return m_enableRemoteIpForget; }
    bool enableDedicatedIpWidget() const { return m_enableDedicatedIpWidget; }
    bool enableDedicatedIpLabel() const { return m_enableDedicatedIpLabel; }
    bool enableDedicatedIp() const { return m_enableDedicatedIp; }
    QString textDedicatedIp() const { return m_textDedicatedIp; }
    bool enableOpenConnectConfigWidget() const { return m_enableOpenConnectConfigWidget; }
    bool enableOpenVpnConfigWidget() const { return m_enableOpenVpnConfigWidget; }
    bool enableWireGuardConfigWidget() const { return m_enableWireGuardConfigWidget; }
    // The enable getters tell whether a tunnel is offered, the check getters below which one is
    // chosen. The two are stored separately, and applyOpenVpnProtocolRule() brings them in line
    // for UDP.
    bool enableSTunnel() const { return m_enableSTunnel; }
    bool enableShadowsocks() const { return m_enableShadowsocks; }
    bool enableWsstunnel() const { return m_enableWsstunnel; }
    bool enableStealthIcon() const { return m_enableStealthIcon; }
    bool enableStealthLabel() const { return m_enableStealthLabel; }
    bool enableObsTCPInfo() const { return m_enableObsTCPInfo; }
    bool enableSSLInfo() const { return m_enableSSLInfo; }
    bool checkSTunnel() const { return m_checkSTunnel; }
    bool checkShadowsocks() const { return m_checkShadowsocks; }
    bool checkWsstunnel() const { return m_checkWsstunnel; }
    // QML sees this as the property setProtocolOpenVpnAt. Despite the name it is a read-only value
    // there: the document reads the index to which its combo should move.
    int protocolOpenVpnAt() const { return m_protocolOpenVpnAt; }
    bool enablePortOpenVpnSelection() const { return m_enablePortOpenVpnSelection; }
    // A label and not an index, unlike the protocol, OpenConnect and tunnel type properties with
    // similar names.
    QString portOpenVpnAt() const { return m_portOpenVpnAt; }
    bool enableCipherOpenVpnSelection() const { return m_enableCipherOpenVpnSelection; }
    bool enableOpenConnectSelection() const { return m_enableOpenConnectSelection; }
    bool enableWireGuardSelection() const { return m_enableWireGuardSelection; }
    int indexOpenConnectAt() const { return m_indexOpenConnectAt; }
    int indexWireGuardPort() const { return m_indexWireGuardPort; }
    int indexTunnelType() const { return m_indexTunnelType; }
    // Settled in the constructor, so a binding sees the same answer for the whole life of the
    // model.
    bool serverListEmpty() const { return m_serverListEmpty; }
    bool showConnectDrawer() const { return m_showConnectDrawer; }
    // May lie outside shadowSocksPorts(), for example after a shorter list has arrived without the
    // selected port.
    int shadowSocksIndex() const { return m_shadowSocksIndex; }
    int indexWsstunnelPort() const { return m_indexWsstunnelPort; }
    QString loginStatusError() const { return m_loginStatusError; }
    bool loginStatusHasError() const { return m_loginStatusHasError; }
    bool favorite() const { return m_favorite; }
    // The entries belong to the model. A caller may read them at once but must not keep them past
    // a return to the event loop, since a clear lets them go there.
    QVariantList openVpnProtocolList() const;
    QVariantList openConnectProtocolList() const;
    QVariantList openVpnPortList() const;
    // Holds copies of the ports, which stay valid after the list in the model is cleared.
    QVariantList wireguardPortList() const;
    QVariantList tunnelTypeList() const;
    // Plain strings, so QML has no entry object to hand back; the cipher handlers receive the text
    // instead.
    QStringList cipherOpenVpnList() const { return m_cipherOpenVpnList; }
    QVariantList shadowSocksPorts() const { return m_shadowSocksPorts; }
    QVariantList wsstunnelPortList() const;

    // For the helper and the strategies: store and emit.
    void setServerSiteEnable(bool value);
    void setProtocolOpenVpnEnable(bool value);
    void setProtocolOpenConnectEnable(bool value);
    void setConnectEnable(bool value);
    void setCountryFlag(const QString &value);
    void setCountryFlagSvg(const QString &value);
    void setCountryName(const QString &value);
    void setCityName(const QString &value);
    void setEnableTunnelType(bool value);
    // Also the WRITE accessor of its property, so the value can come from QML as well as from the
    // program.
    void setCipherTextOpenVpn(const QString &value);
    void setCheckPinServerIp(bool value);
    void setToolTipPinSerIp(const QString &value);
    void setLineThroughPinIp(bool value);
    void setToolTipRemoteIp(const QString &value);
    void setTextRemoteIp(const QString &value);
    void setEnableRemoteIpWidget(bool value);
    void setEnablePinServerIp(bool value);
    void setEnableRemoteIp(bool value);
    void setEnableRemoteIpLabel(bool value);
    void setEnableRemoteIpForget(bool value);
    void setEnableDedicatedIpWidget(bool value);
    void setEnableDedicatedIpLabel(bool value);
    void setEnableDedicatedIp(bool value);
    void setTextDedicatedIp(const QString &value);
    void setEnableOpenConnectConfigWidget(bool value);
    void setEnableOpenVpnConfigWidget(bool value);
    void setEnableWireGuardConfigWidget(bool value);
    // These three decide what is offered. A later protocol change overwrites them through
    // applyOpenVpnProtocolRule(), so a strategy that wants other values has to set them after
    // selecting the protocol.
    void setEnableSTunnel(bool value);
    void setEnableShadowsocks(bool value);
    void setEnableWsstunnel(bool value);
    // Also switched by the tunnel check setters: checking Shadowsocks turns the icon on, checking
    // STunnel or WsTunnel turns it off.
    void setEnableStealthIcon(bool value);
    void setEnableStealthLabel(bool value);
    void setEnableObsTCPInfo(bool value);
    // Follows the STunnel check in the same way, so a value set here lasts only until the next
    // change of the tunnels that touches it.
    void setEnableSSLInfo(bool value);
    void setProtocolOpenVpnAt(int value);
    void setEnablePortOpenVpnSelection(bool value);
    void setPortOpenVpnAt(const QString &value);
    void setEnableCipherOpenVpnSelection(bool value);
    void setEnableOpenConnectSelection(bool value);
    void setEnableWireGuardSelection(bool value);
    void setIndexOpenConnectAt(int value);
    void setShowConnectDrawer(bool value);
    void setLoginStatusError(const QString &value);
    void setLoginStatusHasError(bool value);
    // The selected tunnel-type entry and its type, together.
    void setIndexTunnelType(int index, const TunnelType *tunnelType);
    // Without the stores of the WRITE accessors.
    void showEnableAutoConnect(bool value);
    // Use this to display a stored favorite; setFavorite() would pass the same value to the helper
    // to be stored again.
    void showFavorite(bool value);

    // WRITE accessors for QML.
    void setEnableAutoConnect(bool value) { m_enableAutoConnect = value; }
    // The three secure tunnels exclude one another.
    void setCheckSTunnel(bool value);
    // Passing false clears this tunnel alone, so it is valid for none of the three to be checked.
    void setCheckShadowsocks(bool value);
    void setCheckWsstunnel(bool value);
    // Ignores a repeated index without a signal, an exception to the class rule that setters emit
    // for an unchanged value.
    void setShadowSocksIndex(int index);
    // For a change made by the user: the value goes to the helper's store as well as to the
    // screen.
    void setFavorite(bool value);

    // Emits once per entry: adding three types makes QML read lists of one, two and three entries.
    // An index should therefore be set after the last add.
    void addTunnelType(const QString &text, const TunnelType *tunnelType);
    // Leaves the selected type and its index as they are, so selectedTunnelType() keeps its answer
    // while the list is refilled.
    void clearTunnelTypes();
    int tunnelTypeCount() const { return int(m_tunnelTypes.size()); }
    // The index must be from 0 to tunnelTypeCount() - 1.
    const TunnelType *tunnelTypeAt(int index) const;
    // The entry keeps the bare pointer and applyOpenVpnProtocolRule() reads through it, so
    // connectVia must not be null and must outlive its use here.
    void addOpenVpnProtocol(const QString &text, const ConnectVia *connectVia);
    // Does not forget the chosen protocol, which is kept apart from the entries.
    void clearOpenVpnProtocols();
    int openVpnProtocolCount() const { return int(m_openVpnProtocols.size()); }
    const ConnectVia *openVpnProtocolAt(int index) const;
    void addOpenConnectProtocol(const QString &text, const ConnectVia *connectVia);
    void clearOpenConnectProtocols();
    int openConnectProtocolCount() const { return int(m_openConnectProtocols.size()); }
    // Throws for an index outside the list, so check openConnectProtocolCount() first.
    const ConnectVia *openConnectProtocolAt(int index) const;
    void addOpenVpnPort(const QString &text, const OpenVpnConfigCipherList &options);
    void clearOpenVpnPorts();
    int openVpnPortCount() const { return int(m_openVpnPorts.size()); }
    // Returns a copy, which stays usable after the port list has been cleared.
    OpenVpnConfigCipherList openVpnPortOptionsAt(int index) const;
    void addCipher(const QString &cipher);
    void clearCiphers();
    int cipherCount() const { return m_cipherOpenVpnList.size(); }
    void addWireGuardPort(const WireGuardPort &port);
    void clearWireGuardPorts();
    int wireGuardPortCount() const { return m_wireGuardPorts.size(); }
    // QList::at() checks the index only by an assertion in debug builds, so the caller has to keep
    // it below wireGuardPortCount().
    int wireGuardPortAt(int index) const { return m_wireGuardPorts.at(index).port(); }
    void addWsTunnelPort(const WsTunnelPort &port);
    void clearWsTunnelPorts();
    int wsTunnelPortCount() const { return m_wsTunnelPorts.size(); }
    // Has the same precondition as wireGuardPortAt(); selectedWsTunnelPort() is the variant that
    // checks the range.
    int wsTunnelPortAt(int index) const { return m_wsTunnelPorts.at(index).port(); }

    // The index goes to the last port equal to selectedPort, and stays when none is.
    void setShadowSocksPorts(const QList<int> &ports, int selectedPort);
    // Selects by position, remembers the connection way behind the entry and applies the tunnel
    // rule. The list must be filled before, because an index without an entry is ignored.
    void selectOpenVpnProtocol(int index);
    // Sets the text by which the port combo is to find its entry. It does not change
    // selectedPortGroup(), which the combo's index change handler stores.
    void showPortGroupLabel(const OpenVpnConfigCipherList &group);
    // Stealth icon and label, ObsTCP and SSL information all off.
    void hideInformationFlags();

    // The user's choice as the rows show it; defaults where a list is empty.
    bool hasOpenVpnProtocols() const { return !m_openVpnProtocols.empty(); }
    // When this is false and nothing was chosen before, selectedOpenConnectConnectVia() answers
    // with TCP, which no row on the screen shows.
    bool hasOpenConnectProtocols() const { return !m_openConnectProtocols.empty(); }
    bool hasWireGuardPorts() const { return !m_wireGuardPorts.isEmpty(); }
    bool hasWsTunnelPorts() const { return !m_wsTunnelPorts.isEmpty(); }
    // Looks in three places: the remembered choice, then the first entry, then UDP. With nothing
    // chosen and the entries TCP and UDP, in that order, the result is TCP.
    const ConnectVia *selectedOpenVpnConnectVia() const;
    int selectedOpenVpnTransport() const;
    // Has the same order of fallbacks as the OpenVPN variant but ends with TCP.
    const ConnectVia *selectedOpenConnectConnectVia() const;
    // For two ports the indexes 0 and 1 give the listed ports; 2 or -1 gives the port of a default
    // WireGuardPort.
    int selectedWireGuardPort() const;
    int selectedWsTunnelPort() const;
    // Returns 0 when there is no usable port, so check for it before building a connection from
    // the result.
    int selectedShadowSocksPort() const;
    // Gives OpenVPN until a type is set, so the result can be used without a null check as long as
    // the entries were added with real types.
    const TunnelType *selectedTunnelType() const;
    OpenVpnConfigCipherList selectedPortGroup() const { return m_selectedPortGroup; }
    // Needs at least one option in the group, and each of them has to be valid.
    bool isSelectedPortGroupValid() const;
    // Speaks of the entry at the last index the port combo reported; false when the list has no
    // such entry.
    bool selectedPortHasSTunnel() const;

    Q_INVOKABLE void on_connect_clicked();
    // The activated handlers stand for a pick by the user and lead to the helper. The index change
    // handlers below also run when the program moves a combo, so they must not start what only a
    // user may ask for.
    Q_INVOKABLE void on_protocolSelect_openVpn243_activated();
    Q_INVOKABLE void on_openConnectProtocolSelect_activated(QObject *object);
    Q_INVOKABLE void on_protocolSelect_openVpn243_currentIndexChange(QObject *object);
    Q_INVOKABLE void on_openConnectProtocolSelect_currentIndexChange(QObject *object);
    Q_INVOKABLE void on_selectServerSite_clicked();
    Q_INVOKABLE void on_settings_linkActivated();
    Q_INVOKABLE void on_autoConnectOnStartUp_clicked();
    Q_INVOKABLE void on_portSelect_openVpn243_activated();
    Q_INVOKABLE void on_cipherSelect_openVpn243_activated(const QString &text);
    Q_INVOKABLE void on_pinServerIp_clicked();
    Q_INVOKABLE void on_remoteIp_clicked();
    Q_INVOKABLE void on_remoteIpForget_clicked();
    // Needs both arguments: the entry supplies the options, and the index lets
    // selectedPortHasSTunnel() find the entry again later.
    Q_INVOKABLE void on_portSelect_openVpn243_currentIndexChanged(int index, QObject *object);
    Q_INVOKABLE void on_cipherSelect_openVpn243_currentIndexChanged(const QString &text);
    // The entry may be replaced while the helper reacts to the new type, so a caller should not
    // count on it afterwards.
    Q_INVOKABLE void on_tunnelTypeSelect_activated(QObject *object);
    Q_INVOKABLE void on_tunnelTypeSelect_currentIndexChanged(QObject *object);
    Q_INVOKABLE void on_shadowSocksPort_currentIndexChanged(int index);

public slots:
    // Stores the index alone. The helper hears of the new port through
    // on_wireguardPortSelect_activated(), so the index has to be set before that call.
    void setIndexWireGuardPort(int value);
    void on_wireguardPortSelect_activated();
    // Works with on_wsstunnelPortSelect_activated() in the same order: index first, then the call
    // that informs the helper.
    void setIndexWsstunnelPort(int value);
    void on_wsstunnelPortSelect_activated();

signals:
    // The preferences travel in a shared pointer, so a receiver can keep them after the signal has
    // returned.
    void startVpn(const QSharedPointer<ConnectionPreferences> &startVpnParams);
    // Carries the site that is current at the time of the click, as the starting point for
    // choosing another.
    void selectServerSite(const ServerSiteDetails &serverSiteDetails);
    void serverSiteEnableChanged();
    void protocolOpenVpnEnableChanged();
    void protocolOpenConnectEnableChanged();
    void connectEnableChanged();
    void countryFlagChanged();
    void countryNameChanged();
    void cityNameChanged();
    void enableTunnelTypeChanged();
    void cipherTextOpenVpnChanged();
    void enableAutoConnectChanged();
    void iksInterfaceTextChanged();
    void enableIksInterfaceChanged();
    void checkPinServerIpChanged();
    void toolTipPinSerIpChanged();
    void lineThroughPinIpChanged();
    void toolTipRemoteIpChanged();
    void textRemoteIpChanged();
    void enableRemoteIpWidgetChanged();
    void enablePinServerIpChanged();
    void enableRemoteIpChanged();
    void enableRemoteIpLabelChanged();
    void enableRemoteIpForgetChanged();
    void enableDedicatedIpWidgetChanged();
    void enableDedicatedIpLabelChanged();
    void enableDedicatedIpChanged();
    void textDedicatedIpChanged();
    void enableOpenConnectConfigWidgetChanged();
    void enableOpenVpnConfigWidgetChanged();
    void enableWireGuardConfigWidgetChanged();
    void enableSTunnelChanged();
    void enableShadowsocksChanged();
    void enableWsstunnelChanged();
    void enableStealthIconChanged();
    void enableStealthLabelChanged();
    void checkSTunnelChanged();
    void checkShadowsocksChanged();
    void checkWsstunnelChanged();
    void openVpnProtocolListChanged();
    void openConnectProtocolListChanged();
    void openVpnPortListChanged();
    void wireguardPortListChanged();
    void tunnelTypeListChanged();
    void setProtocolOpenVpnAtChanged();
    void enablePortOpenVpnSelectionChanged();
    void setPortOpenVpnAtChanged();
    void cipherOpenVpnListChanged();
    void enableCipherOpenVpnSelectionChanged();
    void enableOpenConnectSelectionChanged();
    void enableWireGuardSelectionChanged();
    void setIndexOpenConnectAtChanged();
    void indexWireGuardPortChanged();
    void setIndexTunnelTypeChanged();
    // Sent with its counterpart below after the settings dialog, one of the two each time, even
    // when the tray setting did not change. Receivers have to cope with a repeated request.
    void attachTrayIcon();
    void detachTrayIcon();
    void serverListEmptyChanged();
    void closeWindowAndCreateNew();
    void showConnectDrawerChanged();
    // The notify signal of shadowSocksIndex. A new list has its own signal below, and
    // setShadowSocksPorts() sends both.
    void shadowSocksPortChanged();
    void shadowSocksPortListChanged();
    void wsstunnelPortListChanged();
    void indexWsstunnelPortChanged();
    void enableObsTCPInfoChanged();
    void enableSSLInfoChanged();
    void loginStatusErrorChanged();
    void loginStatusHasErrorChanged();
    void favoriteChanged();

private:
    // UDP takes the TCP-only tunnels away and offers WsTunnel.
    void applyOpenVpnProtocolRule(const ConnectVia *connectVia);

    // The first member, so it is created before the others and released after them. Its
    // constructor receives a model whose other members are not yet initialized.
    QSharedPointer<QmlGuiConnectModelHelper> m_helper;
    // Not owned, and may be null.
    QWidget *m_dialogParent;
    // Null until a protocol is first selected. It points past the list entry to the ConnectVia
    // itself, so it must stay valid after the entry has been retired.
    const ConnectVia *m_selectedOpenVpnConnectVia = nullptr;
    // Written by the two OpenConnect combo handlers, and null before the first of them has stored
    // an entry.
    const ConnectVia *m_selectedOpenConnectConnectVia = nullptr;
    // Null means that no type was set; selectedTunnelType() turns that into OpenVPN.
    const TunnelType *m_selectedTunnelType = nullptr;
    // A copy of the options behind the chosen port entry. The constructor puts
    // singleEmptyCipherOptionList() here, which stands until the port combo reports an entry.
    OpenVpnConfigCipherList m_selectedPortGroup;
    // The position in m_openVpnPorts last reported together with the group above. A refilled list
    // does not reset it, so check the range before using it.
    int m_selectedPortIndex = 0;
    // True between a press on connect and the timer turn that starts the connection; further
    // presses in that time are dropped.
    bool m_startScheduled = false;
    // Deleted at once when a list is emptied: QML must not keep using them.
    std::vector<std::unique_ptr<TunnelTypeList>> m_tunnelTypes;
    // A clear takes the entries out of the vector immediately, while retire() puts off their
    // destruction to a later turn of the event loop.
    std::vector<std::unique_ptr<OpenVpnProtocol>> m_openVpnProtocols;
    std::vector<std::unique_ptr<OpenConnectProtocol>> m_openConnectProtocols;
    std::vector<std::unique_ptr<OpenVpnPort>> m_openVpnPorts;
    // Values without object identity, so clearing the list cannot invalidate what QML has copied.
    QList<WireGuardPort> m_wireGuardPorts;
    QList<WsTunnelPort> m_wsTunnelPorts;
    QStringList m_cipherOpenVpnList;
    // Kept as variants holding int, ready for QML; selectedShadowSocksPort() converts back with
    // toInt().
    QVariantList m_shadowSocksPorts;
    bool m_serverSiteEnable = false;
    bool m_protocolOpenVpnEnable = false;
    bool m_protocolOpenConnectEnable = false;
    bool m_connectEnable = false;
    QString m_countryFlag;
    QString m_countryFlagSvg;
    QString m_countryName;
    QString m_cityName;
    bool m_enableTunnelType = false;
    QString m_cipherTextOpenVpn;
    // Setting it from QML emits nothing and stores nothing permanently;
    // on_autoConnectOnStartUp_clicked() asks the helper to do that as a second step.
    bool m_enableAutoConnect = false;
    QString m_iksInterfaceText;
    bool m_enableIksInterface = false;
    bool m_checkPinServerIp = false;
    QString m_toolTipPinSerIp;
    bool m_lineThroughPinIp = false;
    QString m_toolTipRemoteIp;
    QString m_textRemoteIp;
    bool m_enableRemoteIpWidget = false;
    bool m_enablePinServerIp = false;
    bool m_enableRemoteIp = false;
    bool m_enableRemoteIpLabel = false;
    bool m_enableRemoteIpForget = false;
    bool m_enableDedicatedIpWidget = false;
    bool m_enableDedicatedIpLabel = false;
    bool m_enableDedicatedIp = false;
    QString m_textDedicatedIp;
    bool m_enableOpenConnectConfigWidget = false;
    bool m_enableOpenVpnConfigWidget = false;
    bool m_enableWireGuardConfigWidget = false;
    bool m_enableSTunnel = false;
    bool m_enableShadowsocks = false;
    bool m_enableWsstunnel = false;
    bool m_enableStealthIcon = false;
    bool m_enableStealthLabel = false;
    bool m_enableObsTCPInfo = false;
    bool m_enableSSLInfo = false;
    // At most one of these three is true, kept so by the check setters. Writing a field directly
    // would bypass that and the information flags.
    bool m_checkSTunnel = false;
    bool m_checkShadowsocks = false;
    bool m_checkWsstunnel = false;
    // The index shown in the combo. selectOpenVpnProtocol() moves it together with
    // m_selectedOpenVpnConnectVia, whereas the combo's own handler changes only the latter.
    int m_protocolOpenVpnAt = 0;
    bool m_enablePortOpenVpnSelection = false;
    QString m_portOpenVpnAt;
    bool m_enableCipherOpenVpnSelection = false;
    bool m_enableOpenConnectSelection = false;
    bool m_enableWireGuardSelection = false;
    int m_indexOpenConnectAt = 0;
    // May be out of range after the ports were cleared or replaced, since neither step resets it.
    int m_indexWireGuardPort = 0;
    bool m_serverListEmpty = false;
    bool m_showConnectDrawer = false;
    // Starts at 0, the first port, and keeps its value when a new list lacks the selected port.
    int m_shadowSocksIndex = 0;
    // Subject to the same rule as m_indexWireGuardPort, so read the port through
    // selectedWsTunnelPort().
    int m_indexWsstunnelPort = 0;
    QString m_loginStatusError;
    bool m_loginStatusHasError = false;
    bool m_favorite = false;
    // Written by setIndexTunnelType() together with m_selectedTunnelType. The combo handlers
    // change the type alone, so use the type and not this index to learn the choice.
    int m_indexTunnelType = 0;
};
