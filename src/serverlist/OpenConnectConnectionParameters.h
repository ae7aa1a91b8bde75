#pragma once

#include "serverlist/AbstractNonOpenVpnConnectionParameters.h"

class QJsonObject;

// An OpenConnect attempt: the site and how to reach it, whose protocol is the
// attempt's. OpenConnect has no cipher, digest or obfuscation of its own, so
// the OpenVPN questions get empty answers.
class OpenConnectConnectionParameters : public AbstractNonOpenVpnConnectionParameters {
public:
    OpenConnectConnectionParameters(const KelvoranServerSite &site, const ConnectVia *connectVia,
        bool needsRoutingProgramCheck);

    int protocol() const override;
    void loadSiteSettings(SiteSettingsInterface &settings) override;
    // "n/a".
    QString cipher() const override;
    const ConnectVia *openConnectConnectVia() const override;
    const TunnelType *tunnelType() const override;
    QJsonObject toJson() const override;
    // The tunnel type, then the group "connection-pref".
    void save(BackendSettings &settings) const override;
    // The site and the transport; keys of other tunnel types stay.
    void writeSettings(QSettings &store) const override;
    bool needsRoutingProgramCheck() const override;
    QSharedPointer<ConnectionParameters> cloneShared(bool needsRoutingProgramCheck) const override;
    QSharedPointer<VpnStartupSupport> createStartupSupport(OsAbstraction *os) const override;
    KelvoranServerSite serverSite() const override;
    QString toString() const override;
    QString prepareStepId() const override;
    QString startingStepId() const override;
    QSharedPointer<OpenVpnLifeCycleHandler> createCipherHandler(
        VpnStateTracker *stateTracker) const override;
    int wireGuardPort() const override;
    // The site's OpenConnect servers, then a dedicated site's own address.
    QStringList remoteHosts() const override;
    void assign(const KelvoranServerSite &site) override;

    // Throws JsonMessageException "Json malformed" unless "serversite",
    // "connectvia" and "manage-route-program-check" are all there. Reads the
    // site from the current catalogue.
    static QSharedPointer<ConnectionParameters> fromJson(const QJsonObject &object);
    // The stored choice, with the routing-program check on.
    static QSharedPointer<ConnectionParameters> fromSettings(QSettings &store);

private:
    KelvoranServerSite m_site;
    const ConnectVia *m_connectVia;
    bool m_needsRoutingProgramCheck;
};
