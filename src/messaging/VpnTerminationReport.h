#pragma once

#include "messaging/VpnFrontendMessage.h"

// The VPN process has ended, and why.
class VpnTerminationReport : public VpnFrontendMessage {
public:
    // A new id, both flags false.
    explicit VpnTerminationReport(const QSharedPointer<ConnectionParameters> &parameters);
    VpnTerminationReport(quint64 id, const QSharedPointer<ConnectionParameters> &parameters,
        bool failedToStart, bool passwordRequest);

    // New reports with a new id and the same parameters.
    VpnTerminationReport withFailedToStart() const;
    VpnTerminationReport withPasswordRequest() const;

    bool isFailedToStart() const { return m_failedToStart; }
    bool isPasswordRequest() const { return m_passwordRequest; }

    QJsonObject toJson() const;
    static VpnTerminationReport fromJson(
        FrontendMessageFactory &factory, const QJsonObject &object);

private:
    VpnTerminationReport(const QSharedPointer<ConnectionParameters> &parameters, bool failedToStart,
        bool passwordRequest);

    bool m_failedToStart = false;
    bool m_passwordRequest = false;
};
