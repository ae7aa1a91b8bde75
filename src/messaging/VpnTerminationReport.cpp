/*
 * Reports the end of a connection, with one flag for a failed start and one for a password
 * request, and converts the report to and from JSON. The with methods do not change a report but
 * derive a new one from it, while fromJson restores a report under its old id.
 */
#include "messaging/VpnTerminationReport.h"

#include "messaging/MessageJson.h"

namespace {

const QString failedToStartKey = QStringLiteral("failed-to-start");
const QString passwordRequestKey = QStringLiteral("password-request");

} // namespace

VpnTerminationReport::VpnTerminationReport(const QSharedPointer<ConnectionParameters> &parameters)
    : VpnFrontendMessage(parameters)
{
}

VpnTerminationReport::VpnTerminationReport(const QSharedPointer<ConnectionParameters> &parameters,
    bool failedToStart, bool passwordRequest)
    : VpnFrontendMessage(parameters),
      m_failedToStart(failedToStart),
      m_passwordRequest(passwordRequest)
{
}

VpnTerminationReport::VpnTerminationReport(quint64 id,
    const QSharedPointer<ConnectionParameters> &parameters, bool failedToStart,
    bool passwordRequest)
    : VpnFrontendMessage(id, parameters),
      m_failedToStart(failedToStart),
      m_passwordRequest(passwordRequest)
{
}

// The result is a message of its own with a new id, because the constructor used takes none. The
// other flag is carried over, so withFailedToStart().withPasswordRequest() has both set, in either
// order, and draws two ids.
VpnTerminationReport VpnTerminationReport::withFailedToStart() const
{
    return VpnTerminationReport(parameters(), true, m_passwordRequest);
}

VpnTerminationReport VpnTerminationReport::withPasswordRequest() const
{
    // The failure flag is copied, not reset, which keeps an earlier withFailedToStart in effect.
    return VpnTerminationReport(parameters(), m_failedToStart, true);
}

QJsonObject VpnTerminationReport::toJson() const
{
    QJsonObject object;
    writeJson(object);
    object.insert(failedToStartKey, m_failedToStart);
    object.insert(passwordRequestKey, m_passwordRequest);
    return object;
}

VpnTerminationReport VpnTerminationReport::fromJson(
    FrontendMessageFactory &factory, const QJsonObject &object)
{
    // Both flags must be present even when false, which toJson ensures by writing them
    // unconditionally.
    MessageJson::requireKeys(
        object, baseKeys + QStringList { failedToStartKey, passwordRequestKey });
    // For either flag, a value that is not a boolean counts as false.
    const bool failedToStart = object.value(failedToStartKey).toBool(false);
    const bool passwordRequest = object.value(passwordRequestKey).toBool(false);
    const VpnFrontendMessage base = readJson(factory, object);
    return VpnTerminationReport(base.id(), base.parameters(), failedToStart, passwordRequest);
}
