#pragma once

#include "model/AbstractSiteConnectionPreferences.h"
#include "model/ConnectVia.h"

struct OpenVpnChoiceForm;

// An OpenVPN choice: the site, the transport, cipher and digest, the port with
// the ports the site offered on that transport, and the tunnel that may wrap
// OpenVPN. The values are held as given; nothing checks them against the site.
class OpenVpnConnectionPreferences : public AbstractSiteConnectionPreferences {
public:
    OpenVpnConnectionPreferences() = default;
    OpenVpnConnectionPreferences(const ServerSiteDetails &site, const ConnectVia *connectVia,
        const QString &cipher, const QString &auth, int port, const QList<int> &availablePorts,
        SecureTunnelMode secureTunnelMode, int shadowSocksPort, int wsTunnelPort);

    int protocol() const override;
    // Always true: an OpenVPN choice always names its cipher, empty or not.
    bool hasCipherOption() const override;
    QString cipher() const override;
    bool hasAuthOption() const override;
    QString auth() const override;
    SecureTunnelMode secureTunnelMode() const override;
    int shadowSocksPort() const override;
    int wsTunnelPort() const override;
    const TunnelType *tunnelType() const override;
    // Throws UnexpectedSwitchValueException for a mode outside the four.
    QJsonObject toJson() const override;
    void writeSettings(QSettings &store) const override;
    const ConnectVia *openVpnConnectVia() const override;
    int port() const override;
    QList<int> availablePorts() const override;

    // Throws JsonMessageException "Json malformed" when a key is missing and
    // UnexpectedSwitchValueException for an unknown secure-tunnel mode.
    // Available ports that read as 0 are dropped.
    static QSharedPointer<ConnectionPreferences> fromJson(const QJsonObject &object);

private:
    OpenVpnChoiceForm form() const;

    const ConnectVia *m_connectVia = ConnectVia::udp();
    QString m_cipher;
    QString m_auth;
    int m_port = 0;
    QList<int> m_availablePorts;
    SecureTunnelMode m_secureTunnelMode = SecureTunnelNone;
    int m_shadowSocksPort = 0;
    int m_wsTunnelPort = 0;
};

// The stored OpenVPN choice. Never throws: absent or unreadable keys take
// their defaults, and stored available ports of 0 are kept.
QSharedPointer<ConnectionPreferences> loadOpenVpnPreferences(
    ConnectionPreferencesStoreInterface &settings);
