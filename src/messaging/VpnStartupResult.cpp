/*
 * Holds the outcome of a start-up with a set of problem flags, and converts both to and from JSON.
 * In memory the flags are bits of one byte, in JSON each is a boolean under its own key. The
 * flagKeys table links the two forms and drives the masking, the writing and the reading, so these
 * agree on which flags exist.
 */
#include "messaging/VpnStartupResult.h"

#include "messaging/MessageJson.h"

namespace {

const QString resultTypeKey = QStringLiteral("result-type");
const QString messageKey = QStringLiteral("message");

// Indexed by the enumeration values.
const char *const resultTypeTexts[]
    = { "RESULT_TYPE_ABORTED", "RESULT_TYPE_TRY_AGAIN", "RESULT_TYPE_RUNNING" };

// Ties one flag bit to its JSON key. A flag missing from the table below would be cleared by the
// constructors and left out of the JSON.
struct FlagKey {
    VpnStartupResult::ErrorFlag flag;
    QString key;
};

const FlagKey flagKeys[] = {
    { VpnStartupResult::RoutingTableManagerProgramCheckFailed,
        QStringLiteral("error-routing-table-manager-program-check-failed") },
    { VpnStartupResult::TunTapProblemDetected, QStringLiteral("error-tuntap-problem-detected") },
    { VpnStartupResult::WireGuardProblemDetected,
        QStringLiteral("error-wireguard-problem-detected") },
    { VpnStartupResult::MacAccessibilityFailed,
        QStringLiteral("error-mac-kelvoran-accessibility-failed") },
    { VpnStartupResult::MacFirewallAlreadyActive,
        QStringLiteral("error-mac-firewall-already-active") },
};

// Builds the mask from the table: 1, 4, 8, 16 and 32 give 0x3D, as bit 1 is not assigned. An
// argument of 0x07 therefore becomes 0x05.
quint8 knownFlags(quint8 errorFlags)
{
    quint8 known = 0;
    for (const FlagKey &entry : flagKeys)
        known |= entry.flag;
    return errorFlags & known;
}

} // namespace

QString resultTypeToString(ResultType resultType)
{
    // The value is the index, so TRY_AGAIN, which is 1, gives the second text.
    return MessageJson::textOf(resultTypeTexts, int(resultType));
}

ResultType resultTypeFromString(const QString &text)
{
    return ResultType(MessageJson::valueOf(resultTypeTexts, text));
}

// The flags are masked here and in the constructor below, so hasFlag and errorFlags work on known
// bits whichever way the object was made.
VpnStartupResult::VpnStartupResult(const QSharedPointer<ConnectionParameters> &parameters,
    ResultType resultType, const QString &message, quint8 errorFlags)
    : VpnFrontendMessage(parameters),
      m_resultType(resultType),
      m_message(message),
      m_errorFlags(knownFlags(errorFlags))
{
}

VpnStartupResult::VpnStartupResult(quint64 id,
    const QSharedPointer<ConnectionParameters> &parameters, ResultType resultType,
    const QString &message, quint8 errorFlags)
    : VpnFrontendMessage(id, parameters),
      m_resultType(resultType),
      m_message(message),
      m_errorFlags(knownFlags(errorFlags))
{
}

bool VpnStartupResult::isRoutingTableManagerProgramCheckFailed() const
{
    return hasFlag(RoutingTableManagerProgramCheckFailed);
}

bool VpnStartupResult::isTunTapProblemDetected() const
{
    return hasFlag(TunTapProblemDetected);
}

bool VpnStartupResult::isWireGuardProblemDetected() const
{
    return hasFlag(WireGuardProblemDetected);
}

bool VpnStartupResult::isMacAccessibilityFailed() const
{
    return hasFlag(MacAccessibilityFailed);
}

bool VpnStartupResult::isMacFirewallAlreadyActive() const
{
    return hasFlag(MacFirewallAlreadyActive);
}

QJsonObject VpnStartupResult::toJson() const
{
    QJsonObject object;
    writeJson(object);
    object.insert(resultTypeKey, resultTypeToString(m_resultType));
    object.insert(messageKey, m_message);
    // Flags that are not set are written too, as false, because fromJson requires the key of each
    // one. With only TunTapProblemDetected set, the object holds one true and four false values.
    for (const FlagKey &entry : flagKeys)
        object.insert(entry.key, hasFlag(entry.flag));
    return object;
}

VpnStartupResult VpnStartupResult::fromJson(
    FrontendMessageFactory &factory, const QJsonObject &object)
{
    // Starts from a copy of the shared keys and adds the own ones: two base keys, two here and
    // five flags make nine required keys.
    QStringList keys = baseKeys + QStringList { resultTypeKey, messageKey };
    for (const FlagKey &entry : flagKeys)
        keys.append(entry.key);
    MessageJson::requireKeys(object, keys);
    // An unknown text throws here, before the flags and the base are read.
    const ResultType resultType = resultTypeFromString(object.value(resultTypeKey).toString());
    const QString message = object.value(messageKey).toString();
    // Collects the bits again from the booleans: with the tun/tap and the firewall key true, 4 and
    // 32 combine to 36.
    quint8 errorFlags = 0;
    for (const FlagKey &entry : flagKeys) {
        // A value that is not a boolean leaves the flag unset.
        if (object.value(entry.key).toBool(false))
            errorFlags |= entry.flag;
    }
    // Reading the id from the object keeps the sender's numbering; the constructor without an id
    // would advance the local counter.
    const VpnFrontendMessage base = readJson(factory, object);
    return VpnStartupResult(base.id(), base.parameters(), resultType, message, errorFlags);
}
