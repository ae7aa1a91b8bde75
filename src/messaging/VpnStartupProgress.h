#pragma once

#include "messaging/VpnFrontendMessage.h"

#include <QString>

enum class ProgressState : int {
    INIT = 0,
    SUCCESS = 1,
    FAILED = 2,
    SKIPPED = 3,
    ONGOING = 4,
    ONGOING_SKIPPABLE = 5,
    PROGRESSING = 6,
    PROGRESSING_SKIPPABLE = 7,
};

// "PROGRESS_STATE_INIT" and so on; a value or text outside the table throws
// UnexpectedSwitchValueException.
QString progressStateToString(ProgressState state);
ProgressState progressStateFromString(const QString &text);

// One start-up step (a fixed step id such as "CHECKING_DEFAULT_ROUTE") and
// how it stands. The GUI turns the id into its texts.
class VpnStartupProgress : public VpnFrontendMessage {
public:
    // A new id.
    VpnStartupProgress(const QSharedPointer<ConnectionParameters> &parameters,
        const QString &progressMessage, ProgressState state);
    VpnStartupProgress(quint64 id, const QSharedPointer<ConnectionParameters> &parameters,
        const QString &progressMessage, ProgressState state);

    const QString &progressMessage() const { return m_progressMessage; }
    ProgressState state() const { return m_state; }
    // The first message of an attempt.
    bool isInit() const { return m_state == ProgressState::INIT; }
    // The user may skip the step.
    bool isSkippable() const;

    QJsonObject toJson() const;
    // Throws JsonMessageException "Json malformed" for a missing key or a bad
    // id, UnexpectedSwitchValueException for an unknown state text.
    static VpnStartupProgress fromJson(FrontendMessageFactory &factory, const QJsonObject &object);

private:
    QString m_progressMessage;
    ProgressState m_state;
};
