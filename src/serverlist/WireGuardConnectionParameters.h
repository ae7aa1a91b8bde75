#pragma once

#include "serverlist/AbstractNonOpenVpnConnectionParameters.h"

class QJsonObject;

// A WireGuard attempt: the site and the port of its setup service. The OpenVPN
// questions get neutral answers.
class WireGuardConnectionParameters : public AbstractNonOpenVpnConnectionParameters {
public:
    WireGuardConnectionParameters(
        const KelvoranServerSite &site, int wireGuardPort, bool needsRoutingProgramCheck);

    // Always UDP.
    int protocol() const override;
    void loadSiteSettings(SiteSettingsInterface &settings) override;
    QString cipher() const override;
    const TunnelType *tunnelType() const override;
    QJsonObject toJson() const override;
    // The tunnel type, then the group "connection-pref".
    void save(BackendSettings &settings) const override;
    // The site and the port, not the check flag; keys of other tunnel types stay.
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
    // The site's WireGuard servers, then a dedicated site's own address.
    QStringList remoteHosts() const override;
    void assign(const KelvoranServerSite &site) override;

    // Throws JsonMessageException "Json malformed" unless "serversite", "port"
    // and "manage-route-program-check" are all there; a "port" that is no
    // number reads 0. Reads the site from the current catalogue.
    static QSharedPointer<ConnectionParameters> fromJson(const QJsonObject &object);

private:
    KelvoranServerSite m_site;
    int m_wireGuardPort;
    bool m_needsRoutingProgramCheck;
};
