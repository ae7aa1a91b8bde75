/*
 * Declares the properties through which QML shows one VPN connection. Values arrive from the
 * helper already formatted as display text, and "n/a" marks one that is not known. For a new
 * connection the helper first resets the status, address and traffic texts; each connection state
 * then overwrites status and addresses, byte counts arrive separately, and the timer renews only
 * the connected time. User actions come in through the invokable methods and go on to the helper
 * or out as the signals stopOpenVpn and refreshPublicIp.
 */
#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

class QmlGuiStatusModelHelper;

// The status screen: the server, the state of the connection, its addresses,
// security details, clock and traffic. Only the helper and the window write
// it; the screen writes the drawer and the favourite.
class QmlGuiStatusModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString localIp READ localIp WRITE setLocalIp NOTIFY localIPChanged)
    Q_PROPERTY(QString city READ city WRITE setCity NOTIFY cityChanged)
    Q_PROPERTY(QString country READ country WRITE setCountry NOTIFY countryChanged)
    Q_PROPERTY(QString flag READ flag WRITE setFlag NOTIFY flagChanged)
    Q_PROPERTY(QString flagSvg READ flagSvg WRITE setFlag NOTIFY flagChanged)
    Q_PROPERTY(bool stealthIcon READ stealthIcon NOTIFY stealthIconChanged)
    Q_PROPERTY(bool stealthLabel READ stealthLabel NOTIFY stealthLabelChanged)
    Q_PROPERTY(bool isObsTCP READ isObsTCP NOTIFY isObsTCPChanged)
    Q_PROPERTY(bool isSSLConnection READ isSSLConnection NOTIFY isSSLConnectionChanged)
    Q_PROPERTY(QString protocol READ protocol WRITE setProtocol NOTIFY protocolChanged)
    Q_PROPERTY(QString cipher READ cipher WRITE setCipher NOTIFY cipherChanged)
    Q_PROPERTY(bool enableCipherIcon READ enableCipherIcon NOTIFY cipherIconChanged)
    Q_PROPERTY(QString statusText READ statusText WRITE setStatusText NOTIFY statusTextChanged)
    Q_PROPERTY(QString statusColor READ statusColor WRITE setStatusColor NOTIFY statusColorChanged)
    Q_PROPERTY(QString statusIconColor READ statusIconColor WRITE setStatusIconColor NOTIFY
            statusIconColorChanged)
    Q_PROPERTY(QString publicIp READ publicIp WRITE setPublicIp NOTIFY publicIpChanged)
    Q_PROPERTY(QString sentByte READ sentByte WRITE setSentByte NOTIFY sendByteChanged)
    Q_PROPERTY(
        QString receivedByte READ receivedByte WRITE setReceivedByte NOTIFY receivedByteChanged)
    Q_PROPERTY(
        QString connectedFor READ connectedFor WRITE setConnectedFor NOTIFY connectedForChanged)
    Q_PROPERTY(bool enableHmacWidget READ enableHmacWidget NOTIFY enableHmacWidgetChanged)
    Q_PROPERTY(QString textHmac READ textHmac WRITE setTextHmac NOTIFY textHmacChanged)
    Q_PROPERTY(bool enablePinServerIp READ enablePinServerIp NOTIFY enablePinServerIpChanged)
    Q_PROPERTY(bool checkedPin READ checkedPin NOTIFY checkedPinChanged)
    Q_PROPERTY(bool showPinServer READ showPinServer NOTIFY showPinServerChanged)
    Q_PROPERTY(QString toolTipPinServerIp READ toolTipPinServerIp WRITE setToolTipPinServerIp NOTIFY
            toolTipPinServerIpChanged)
    Q_PROPERTY(QString toolTipRemoteIpLabel READ toolTipRemoteIpLabel WRITE setToolTipRemoteIpLabel
            NOTIFY toolTipRemoteIpLabelChanged)
    Q_PROPERTY(
        QString remoteIpLabel READ remoteIpLabel WRITE setRemoteIpLabel NOTIFY remoteIpLabelChanged)
    Q_PROPERTY(QString toolTipRemoteIp READ toolTipRemoteIp WRITE setToolTipRemoteIp NOTIFY
            toolTipRemoteIpChanged)
    Q_PROPERTY(
        QString remoteIpText READ remoteIpText WRITE setRemoteIpText NOTIFY remoteIpTextChanged)
    Q_PROPERTY(QString toolTipPublicIp READ toolTipPublicIp WRITE setToolTipPublicIp NOTIFY
            toolTipPublicIpChanged)
    Q_PROPERTY(QString pfsAndTlsVersionText READ pfsAndTlsVersionText WRITE setPfsAndTlsVersionText
            NOTIFY pfsAndTlsTextChanged)
    Q_PROPERTY(QString pfsAndTlsVersionToolTip READ pfsAndTlsVersionToolTip WRITE
            setPfsAndTlsVersionToolTip NOTIFY pfsAndTlsToolTipChanged)
    Q_PROPERTY(QString pfsAndTlsLabelText READ pfsAndTlsLabelText WRITE setPfsAndTlsLabelText NOTIFY
            pfsAndTlsLabelChanged)
    Q_PROPERTY(QString tunnelTypeName READ tunnelTypeName NOTIFY tunnelTypeNameChanged)
    Q_PROPERTY(bool showStatusDrawer READ showStatusDrawer WRITE setShowStatusDrawer NOTIFY
            showStatusDrawerChanged)
    Q_PROPERTY(QString dnsName READ dnsName NOTIFY dnsNameChanged)
    Q_PROPERTY(bool favorite READ favorite WRITE setFavorite NOTIFY favoriteChanged)

public:
    // The address whatsMyIpUrl is only passed on to the helper, which links to it once the public
    // address is verified.
    QmlGuiStatusModel(const QString &whatsMyIpUrl, QObject *parent);

    // Every setter emits its signal, also when the value is unchanged.
    QString localIp() const { return m_localIp; }
    void setLocalIp(const QString &value);
    QString city() const { return m_city; }
    void setCity(const QString &value);
    QString country() const { return m_country; }
    void setCountry(const QString &value);
    // Path of the PNG image; flagSvg holds the SVG one for the same country.
    QString flag() const { return m_flag; }
    void setFlag(const QString &value);
    QString flagSvg() const { return m_flagSvg; }
    // A write of the property from the screen sets flag instead.
    void setFlagSvg(const QString &value);
    // True for a SecureTunnelShadowSocks connection; it and isSSLConnection come from the same
    // mode value, so a connection sets at most one of them.
    bool stealthIcon() const { return m_stealthIcon; }
    void setStealthIcon(bool value);
    bool stealthLabel() const { return m_stealthLabel; }
    void setStealthLabel(bool value);
    // Follows whether the connection parameters have a cipher option; the protocol text plays no
    // part in it.
    bool isObsTCP() const { return m_isObsTCP; }
    void setIsObsTCP(bool value);
    bool isSSLConnection() const { return m_isSSLConnection; }
    void setIsSSLConnection(bool value);
    QString protocol() const { return m_protocol; }
    void setProtocol(const QString &value);
    // Starts as the configured cipher and is replaced once a state reports a non-empty one.
    QString cipher() const { return m_cipher; }
    void setCipher(const QString &value);
    bool enableCipherIcon() const { return m_enableCipherIcon; }
    void setEnableCipherIcon(bool value);
    // The state string as received, for example CONNECTED, or n/a before the first state.
    QString statusText() const { return m_statusText; }
    void setStatusText(const QString &value);
    QString statusColor() const { return m_statusColor; }
    void setStatusColor(const QString &value);
    // The helper gives it the same value as statusColor: grey before the first state, green for
    // CONNECTED, red for any other state.
    QString statusIconColor() const { return m_statusIconColor; }
    void setStatusIconColor(const QString &value);
    // Not always an address: it can be n/a, Detecting with up to three dots, or an HTML link
    // reading Verified, so the view has to render rich text.
    QString publicIp() const { return m_publicIp; }
    void setPublicIp(const QString &value);
    QString sentByte() const { return m_sentByte; }
    void setSentByte(const QString &value);
    QString receivedByte() const { return m_receivedByte; }
    void setReceivedByte(const QString &value);
    // Reads n/a until the first state arrives, then a Duration text that keeps counting only while
    // the clock runs.
    QString connectedFor() const { return m_connectedFor; }
    void setConnectedFor(const QString &value);
    bool enableHmacWidget() const { return m_enableHmacWidget; }
    void setEnableHmacWidget(bool value);
    // Meaningful only while enableHmacWidget is true: for a connection without an auth option the
    // helper turns that flag off and leaves the old text.
    QString textHmac() const { return m_textHmac; }
    void setTextHmac(const QString &value);
    // The helper sets it to true only in the CONNECTED state, because pinning stores the remote
    // address that is shown at that moment.
    bool enablePinServerIp() const { return m_enablePinServerIp; }
    void setEnablePinServerIp(bool value);
    // After a redraw it matches the stored setting, except for a dedicated address, where the
    // button is hidden and the value is left alone.
    bool checkedPin() const { return m_checkedPin; }
    void setCheckedPin(bool value);
    bool showPinServer() const { return m_showPinServer; }
    void setShowPinServer(bool value);
    // While not connected it explains why pinning is unavailable; otherwise, for a visible button,
    // it names the effect of the next click.
    QString toolTipPinServerIp() const { return m_toolTipPinServerIp; }
    void setToolTipPinServerIp(const QString &value);
    QString toolTipRemoteIpLabel() const { return m_toolTipRemoteIpLabel; }
    void setToolTipRemoteIpLabel(const QString &value);
    // Reads Pinned IP, Dedicated IP or Remote IP; the helper tests the cases in that order.
    QString remoteIpLabel() const { return m_remoteIpLabel; }
    void setRemoteIpLabel(const QString &value);
    QString toolTipRemoteIp() const { return m_toolTipRemoteIp; }
    void setToolTipRemoteIp(const QString &value);
    // Also an input: applyPinChoice parses this text as the address to pin, so adding a caption or
    // a port here would break pinning.
    QString remoteIpText() const { return m_remoteIpText; }
    void setRemoteIpText(const QString &value);
    QString toolTipPublicIp() const { return m_toolTipPublicIp; }
    void setToolTipPublicIp(const QString &value);
    // Answer and version joined by a slash, for example Yes / TLSv1.3, or n/a / n/a for a new
    // connection.
    QString pfsAndTlsVersionText() const { return m_pfsAndTlsVersionText; }
    void setPfsAndTlsVersionText(const QString &value);
    // The cipher, or empty while the secrecy answer is n/a.
    QString pfsAndTlsVersionToolTip() const { return m_pfsAndTlsVersionToolTip; }
    void setPfsAndTlsVersionToolTip(const QString &value);
    QString pfsAndTlsLabelText() const { return m_pfsAndTlsLabelText; }
    void setPfsAndTlsLabelText(const QString &value);
    QString tunnelTypeName() const { return m_tunnelTypeName; }
    void setTunnelTypeName(const QString &value);
    bool showStatusDrawer() const { return m_showStatusDrawer; }
    void setShowStatusDrawer(bool value);
    QString dnsName() const { return m_dnsName; }
    void setDnsName(const QString &value);
    // Reloaded from the stored site settings with every connection state, so a value written only
    // through this property lasts until then.
    bool favorite() const { return m_favorite; }
    void setFavorite(bool value);
    // Flips the pin without a signal: the redraw that follows sends it.
    void toggleCheckedPin() { m_checkedPin = !m_checkedPin; }

    // The caller shares the helper, yet the model has to stay alive too: the helper writes its
    // results into it.
    QSharedPointer<QmlGuiStatusModelHelper> helper() const { return m_helper; }

    Q_INVOKABLE void emitRefreshPublicIp();
    Q_INVOKABLE void emitStopOpenVpn();
    Q_INVOKABLE void on_pinServerIP_clicked();
    Q_INVOKABLE void setServerAsFavorite();
    Q_INVOKABLE void unsetServerAsFavorite();

signals:
    void localIPChanged();
    void cityChanged();
    void countryChanged();
    void flagChanged();
    void stealthIconChanged();
    void stealthLabelChanged();
    void protocolChanged();
    void cipherChanged();
    void cipherIconChanged();
    void statusTextChanged();
    void statusColorChanged();
    void statusIconColorChanged();
    void publicIpChanged();
    void sendByteChanged();
    void receivedByteChanged();
    void connectedForChanged();
    void enableHmacWidgetChanged();
    void textHmacChanged();
    void enablePinServerIpChanged();
    void toolTipPinServerIpChanged();
    void toolTipRemoteIpLabelChanged();
    void remoteIpLabelChanged();
    void toolTipRemoteIpChanged();
    void remoteIpTextChanged();
    void toolTipPublicIpChanged();
    void stopOpenVpn();
    void refreshPublicIp();
    void pfsAndTlsTextChanged();
    void pfsAndTlsToolTipChanged();
    void checkedPinChanged();
    void showPinServerChanged();
    void pfsAndTlsLabelChanged();
    void tunnelTypeNameChanged();
    void showStatusDrawerChanged();
    void isObsTCPChanged();
    void isSSLConnectionChanged();
    void dnsNameChanged();
    void favoriteChanged();

public slots:
    void refreshConnectionTime();

private:
    QString m_localIp;
    QString m_city;
    QString m_country;
    QString m_flag;
    QString m_flagSvg;
    // The constructor sets none of these, so the flags need initializers; the strings start out
    // empty by themselves.
    bool m_stealthIcon = false;
    bool m_stealthLabel = false;
    bool m_isObsTCP = false;
    bool m_isSSLConnection = false;
    QString m_protocol;
    QString m_cipher;
    bool m_enableCipherIcon = false;
    QString m_statusText;
    QString m_statusColor;
    QString m_statusIconColor;
    QString m_publicIp;
    QString m_sentByte;
    QString m_receivedByte;
    QString m_connectedFor;
    bool m_enableHmacWidget = false;
    QString m_textHmac;
    bool m_enablePinServerIp = false;
    bool m_checkedPin = false;
    bool m_showPinServer = false;
    QString m_toolTipPinServerIp;
    QString m_toolTipRemoteIpLabel;
    QString m_remoteIpLabel;
    QString m_toolTipRemoteIp;
    QString m_remoteIpText;
    QString m_toolTipPublicIp;
    QString m_pfsAndTlsVersionText;
    QString m_pfsAndTlsVersionToolTip;
    QString m_pfsAndTlsLabelText;
    QString m_tunnelTypeName;
    bool m_showStatusDrawer = false;
    QString m_dnsName;
    bool m_favorite = false;
    // As the last member it is created after the values above and released before them, so the
    // timer stops first if nobody else holds the helper.
    QSharedPointer<QmlGuiStatusModelHelper> m_helper;
};
