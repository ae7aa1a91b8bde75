#pragma once

#include "serverlist/AbstractNonOpenVpnConnectionParameters.h"

// An IPsec attempt. No IPsec client exists, so it answers every question with
// a neutral value; the start-up stops it at the interface step. It is never
// rebuilt from a message: its JSON form is the empty object, read back as no
// connection.
class IpSecConnectionParameters : public AbstractNonOpenVpnConnectionParameters {
public:
    IpSecConnectionParameters(const KelvoranServerSite &site, bool needsRoutingProgramCheck);

    int protocol() const override;
    void loadSiteSettings(SiteSettingsInterface &settings) override;
    QString cipher() const override;
    const TunnelType *tunnelType() const override;
    // The empty object.
    QJsonObject toJson() const override;
    // The tunnel type; the stored choice of another tunnel type goes.
    void save(BackendSettings &settings) const override;
    // Removes the whole group "connection-pref".
    void writeSettings(QSettings &store) const override;
    bool needsRoutingProgramCheck() const override;
    QSharedPointer<ConnectionParameters> cloneShared(bool needsRoutingProgramCheck) const override;
    QSharedPointer<VpnStartupSupport> createStartupSupport(OsAbstraction *os) const override;
    KelvoranServerSite serverSite() const override;
    QString toString() const override;
    QString prepareStepId() const override;
    QString startingStepId() const override;
    // The null handler: there is no cipher to apply.
    QSharedPointer<OpenVpnLifeCycleHandler> createCipherHandler(
        VpnStateTracker *stateTracker) const override;
    int wireGuardPort() const override;
    // None.
    QStringList remoteHosts() const override;
    // Keeps its site: no look-up ever runs for it.
    void assign(const KelvoranServerSite &site) override;

private:
    KelvoranServerSite m_site;
    bool m_needsRoutingProgramCheck;
};
