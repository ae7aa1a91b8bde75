#pragma once

#include "serverlist/AbstractNonOpenVpnConnectionParameters.h"

class QJsonObject;

// Stands for no connection chosen wherever a parameters pointer must not be
// null: it answers with nothing, and saving it clears the stored choice.
class NullConnectionParameters : public AbstractNonOpenVpnConnectionParameters {
public:
    NullConnectionParameters() = default;

    int protocol() const override;
    void loadSiteSettings(SiteSettingsInterface &settings) override;
    // "n/a".
    QString cipher() const override;
    // The WireGuard type, as the null preferences report.
    const TunnelType *tunnelType() const override;
    // The empty object.
    QJsonObject toJson() const override;
    // Stores no tunnel type.
    void save(BackendSettings &settings) const override;
    // Removes the whole group "connection-pref".
    void writeSettings(QSettings &store) const override;
    // Always false.
    bool needsRoutingProgramCheck() const override;
    // Another null object, whatever the flag.
    QSharedPointer<ConnectionParameters> cloneShared(bool needsRoutingProgramCheck) const override;
    QSharedPointer<VpnStartupSupport> createStartupSupport(OsAbstraction *os) const override;
    KelvoranServerSite serverSite() const override;
    QString toString() const override;
    QString prepareStepId() const override;
    QString startingStepId() const override;
    QSharedPointer<OpenVpnLifeCycleHandler> createCipherHandler(
        VpnStateTracker *stateTracker) const override;
    int wireGuardPort() const override;
    QStringList remoteHosts() const override;
    void assign(const KelvoranServerSite &site) override;

    // Only the empty object reads as the null object; any other throws
    // JsonMessageException "Json malformed".
    static QSharedPointer<ConnectionParameters> fromJson(const QJsonObject &object);
};

QSharedPointer<ConnectionParameters> makeNullConnectionParameters();
