#pragma once

#include "messaging/VpnFrontendMessage.h"

#include <QString>

enum class ResultType : int { ABORTED = 0, TRY_AGAIN = 1, RUNNING = 2 };

// "RESULT_TYPE_ABORTED" and so on; a value or text outside the table throws
// UnexpectedSwitchValueException.
QString resultTypeToString(ResultType resultType);
ResultType resultTypeFromString(const QString &text);

// How a connection attempt's start-up ended, with the problems the
// preliminary checks found when it is to be tried again.
class VpnStartupResult : public VpnFrontendMessage {
public:
    // The bits of the error flags; the others are never set.
    enum ErrorFlag : quint8 {
        RoutingTableManagerProgramCheckFailed = 1 << 0,
        TunTapProblemDetected = 1 << 2,
        WireGuardProblemDetected = 1 << 3,
        MacAccessibilityFailed = 1 << 4,
        MacFirewallAlreadyActive = 1 << 5,
    };

    // A new id. Bits outside the five flags are dropped.
    VpnStartupResult(const QSharedPointer<ConnectionParameters> &parameters, ResultType resultType,
        const QString &message, quint8 errorFlags);
    VpnStartupResult(quint64 id, const QSharedPointer<ConnectionParameters> &parameters,
        ResultType resultType, const QString &message, quint8 errorFlags);

    ResultType resultType() const { return m_resultType; }
    QString message() const { return m_message; }
    quint8 errorFlags() const { return m_errorFlags; }
    bool isRoutingTableManagerProgramCheckFailed() const;
    bool isTunTapProblemDetected() const;
    bool isWireGuardProblemDetected() const;
    bool isMacAccessibilityFailed() const;
    bool isMacFirewallAlreadyActive() const;

    QJsonObject toJson() const;
    // Throws JsonMessageException "Json malformed" for a missing key or a bad
    // id, UnexpectedSwitchValueException for an unknown result type text.
    static VpnStartupResult fromJson(FrontendMessageFactory &factory, const QJsonObject &object);

private:
    bool hasFlag(ErrorFlag flag) const { return m_errorFlags & flag; }

    ResultType m_resultType;
    QString m_message;
    quint8 m_errorFlags;
};
