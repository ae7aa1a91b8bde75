#pragma once

#include "serverlist/ConnectionParameters.h"

#include <QFileInfo>
#include <QList>

class QJsonObject;
struct OpenVpnChoiceForm;

// An OpenVPN attempt: the site, the transport and the cipher, port and digest
// the user picked, resolved once against the site's options. A pick the site
// does not offer leaves invalid cipher settings rather than failing; the
// start-up decides what that means.
class OpenVpnConnectionParameters : public ConnectionParameters {
public:
    // secureTunnelMode: 0 none, 1 ShadowSocks, 2 stunnel, 3 WsTunnel. The
    // JSON and settings forms throw UnexpectedSwitchValueException for others.
    OpenVpnConnectionParameters(const KelvoranServerSite &site, const ConnectVia *connectVia,
        const QString &cipher, int port, const QList<int> &availablePorts, const QString &auth,
        int secureTunnelMode, int shadowSocksPort, int wsTunnelPort, bool needsRoutingProgramCheck);

    int protocol() const override;
    void loadSiteSettings(SiteSettingsInterface &settings) override;
    // A scramble method is set.
    bool hasCipherOption() const override;
    QString cipher() const override;
    bool hasAuthOption() const override;
    // OpenVPN's default digest when the option names none.
    QString auth() const override;
    SecureTunnelMode secureTunnelMode() const override;
    int shadowSocksPort() const override;
    int wsTunnelPort() const override;
    const TunnelType *tunnelType() const override;
    QJsonObject toJson() const override;
    // The tunnel type, then the group "connection-pref".
    void save(BackendSettings &settings) const override;
    // Keys of other tunnel types that the group holds stay; the check flag
    // and the tunnel type are not stored here.
    void writeSettings(QSettings &store) const override;
    bool needsRoutingProgramCheck() const override;
    // Resolves the cipher again against the site's current options.
    QSharedPointer<ConnectionParameters> cloneShared(bool needsRoutingProgramCheck) const override;
    QSharedPointer<VpnStartupSupport> createStartupSupport(OsAbstraction *os) const override;
    KelvoranServerSite serverSite() const override;
    QString toString() const override;
    QString prepareStepId() const override;
    QString startingStepId() const override;
    QSharedPointer<OpenVpnLifeCycleHandler> createCipherHandler(
        VpnStateTracker *stateTracker) const override;
    BackendOpenVpnConfigCipher cipherSettings() const override;
    int wireGuardPort() const override;
    // The "remote" hosts of the protocol's configuration file, then a
    // dedicated site's own address.
    QStringList remoteHosts() const override;
    // Nothing else is worked out again.
    void assign(const KelvoranServerSite &site) override;

    QList<int> availablePorts() const { return m_availablePorts; }
    // What the tunnel program is given for the attempt's protocol.
    QFileInfo openVpnConfigFile() const;

    // Throws JsonMessageException "Json malformed" when a key other than
    // "tunneltype" is missing, and UnexpectedSwitchValueException for an
    // unknown secure-tunnel mode. Reads the site from the current catalogue.
    static QSharedPointer<ConnectionParameters> fromJson(const QJsonObject &object);

private:
    OpenVpnChoiceForm form() const;

    KelvoranServerSite m_site;
    const ConnectVia *m_connectVia;
    BackendOpenVpnConfigCipher m_cipherSettings;
    QList<int> m_availablePorts;
    int m_secureTunnelMode;
    int m_shadowSocksPort;
    int m_wsTunnelPort;
    bool m_needsRoutingProgramCheck;
};
