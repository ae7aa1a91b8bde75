/*
 * Carries the state of one start-up step and converts it to and from JSON. In memory the state is
 * an enumeration value, in JSON a text; one table serves both directions, so its order has to
 * follow the enumeration.
 */
#include "messaging/VpnStartupProgress.h"

#include "messaging/MessageJson.h"

namespace {

const QString progressMessageKey = QStringLiteral("progress-message");
const QString stateKey = QStringLiteral("state");

// Indexed by the enumeration values.
const char *const stateTexts[]
    = { "PROGRESS_STATE_INIT", "PROGRESS_STATE_SUCCESS", "PROGRESS_STATE_FAILED",
          "PROGRESS_STATE_SKIPPED", "PROGRESS_STATE_ONGOING", "PROGRESS_STATE_ONGOING_SKIPPABLE",
          "PROGRESS_STATE_PROGRESSING", "PROGRESS_STATE_PROGRESSING_SKIPPABLE" };

} // namespace

QString progressStateToString(ProgressState state)
{
    // The value is the index: ONGOING_SKIPPABLE is 5 and gives the sixth entry,
    // "PROGRESS_STATE_ONGOING_SKIPPABLE". A new state needs its text at the matching position.
    return MessageJson::textOf(stateTexts, int(state));
}

ProgressState progressStateFromString(const QString &text)
{
    // The cast relies on the position of a text being equal to its enumeration value.
    return ProgressState(MessageJson::valueOf(stateTexts, text));
}

VpnStartupProgress::VpnStartupProgress(const QSharedPointer<ConnectionParameters> &parameters,
    const QString &progressMessage, ProgressState state)
    : VpnFrontendMessage(parameters), m_progressMessage(progressMessage), m_state(state)
{
}

VpnStartupProgress::VpnStartupProgress(quint64 id,
    const QSharedPointer<ConnectionParameters> &parameters, const QString &progressMessage,
    ProgressState state)
    : VpnFrontendMessage(id, parameters), m_progressMessage(progressMessage), m_state(state)
{
}

bool VpnStartupProgress::isSkippable() const
{
    // Skippability is part of the state, so a step that changes from ONGOING_SKIPPABLE to
    // PROGRESSING stops being skippable. SKIPPED gives false as well.
    return m_state == ProgressState::ONGOING_SKIPPABLE
        || m_state == ProgressState::PROGRESSING_SKIPPABLE;
}

QJsonObject VpnStartupProgress::toJson() const
{
    QJsonObject object;
    writeJson(object);
    object.insert(progressMessageKey, m_progressMessage);
    object.insert(stateKey, progressStateToString(m_state));
    return object;
}

VpnStartupProgress VpnStartupProgress::fromJson(
    FrontendMessageFactory &factory, const QJsonObject &object)
{
    MessageJson::requireKeys(object, baseKeys + QStringList { progressMessageKey, stateKey });
    // A value that is not a string is accepted here and reads as an empty text.
    const QString progressMessage = object.value(progressMessageKey).toString();
    // The state is less lenient: a text the table does not hold throws, and no default state is
    // substituted. This comes before the base is read, so an unknown state is reported ahead of a
    // bad id.
    const ProgressState state = progressStateFromString(object.value(stateKey).toString());
    const VpnFrontendMessage base = readJson(factory, object);
    return VpnStartupProgress(base.id(), base.parameters(), progressMessage, state);
}
