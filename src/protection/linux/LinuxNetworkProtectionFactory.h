#pragma once

#include "os/NetworkProtectionFactory.h"
#include "protection/linux/WireGuardLinkOptions.h"

// The network-protection products the Linux OS layer uses.
class LinuxNetworkProtectionFactory : public NetworkProtectionFactory {
public:
    // Which DNS manager sets and restores the name servers: the one the
    // user's settings choose, or the one root's record says saved them (the
    // clean-up, which reads nothing of the user's).
    enum class DnsManagerChoice { UserSetting, RootRecord };

    // The path is for tests.
    explicit LinuxNetworkProtectionFactory(const QString &wgPath = QStringLiteral("/usr/bin/wg"),
        DnsManagerChoice dnsManagerChoice = DnsManagerChoice::UserSetting);

    QSharedPointer<VpnInterface> createTunInterface(OsAbstraction *owner) override;
    QSharedPointer<VpnInterface> createWireGuardInterface(
        OsAbstraction *owner, bool forceDynamicIp) override;
    QSharedPointer<VpnInterface> createWireGuardInterfaceWithCustomKey(
        OsAbstraction *owner, const QByteArray &privateKey) override;
    QSharedPointer<VpnInterface> createWireGuardInterfaceWithCustomConfig(
        OsAbstraction *owner, const WireGuardConfig &config) override;
    QSharedPointer<VpnInterface> createNullInterface() override;
    QSharedPointer<DnsManager> createDnsManager() override;
    bool hasWireGuardTool() override;
    void deleteWireGuardInterface(const QString &interfaceName) override;
    void removeLeftoverOutsideDnsBlocker() override;
    QSharedPointer<LanBlokerAbstract> createAttemptGuard(
        const QStringList &servers, const LookUpAllowance &lookUps) override;
    void removeLeftoverLanBlocker() override;
    void removeLeftoverWebSocketGuard() override;
    // The record in the user's settings file.
    std::unique_ptr<HostRouteRecord> createHostRouteRecord() override;

private:
    WireGuardLinkOptions linkOptions() const;

    QString m_wgPath;
    DnsManagerChoice m_dnsManagerChoice;
};
