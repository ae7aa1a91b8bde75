/*
 * Holds a single phase and lets each transition test it before become() stores the next. A program
 * that asks for its remotes passes Idle, Starting, Managed. One given its remote passes
 * AnsweringFirstRemote, StartingGivenRemote and ManagedGivenRemote, then MakingWay and
 * StartingReplacement, and ends up in Managed as well. Terminated and Failed have no way out.
 */
#include "openvpn/ManagementSocketPhase.h"

bool ManagementSocketPhase::givenRemote() const
{
    return m_phase == Phase::StartingGivenRemote || m_phase == Phase::ManagedGivenRemote;
}

bool ManagementSocketPhase::managed() const
{
    return m_phase == Phase::Managed || m_phase == Phase::ManagedGivenRemote
        || m_phase == Phase::MakingWay;
}

// Returns true so that a guard can stand before it with &&: the phase is stored only when the
// guard held.
bool ManagementSocketPhase::become(Phase phase)
{
    m_phase = phase;
    return true;
}

bool ManagementSocketPhase::answerFirstRemote()
{
    return m_phase == Phase::Idle && become(Phase::AnsweringFirstRemote);
}

bool ManagementSocketPhase::launch()
{
    switch (m_phase) {
    case Phase::Idle:
        return become(Phase::Starting);
    case Phase::AnsweringFirstRemote:
        return become(Phase::StartingGivenRemote);
    case Phase::MakingWay:
        return become(Phase::StartingReplacement);
    default:
        return false;
    }
}

bool ManagementSocketPhase::connect()
{
    switch (m_phase) {
    case Phase::Starting:
    case Phase::StartingReplacement:
        return become(Phase::Managed);
    case Phase::StartingGivenRemote:
        return become(Phase::ManagedGivenRemote);
    case Phase::Managed:
    case Phase::ManagedGivenRemote:
    // A program that connects again while making way stays in MakingWay, so its replacement is
    // still due.
    case Phase::MakingWay:
        return true;
    default:
        return false;
    }
}

bool ManagementSocketPhase::makeWay()
{
    return m_phase == Phase::ManagedGivenRemote && become(Phase::MakingWay);
}

bool ManagementSocketPhase::stop()
{
    switch (m_phase) {
    // Forgetting the given remote makes a later makeWay() refuse, as connect() then leads to
    // Managed.
    case Phase::StartingGivenRemote:
        return become(Phase::Starting);
    case Phase::ManagedGivenRemote:
    case Phase::MakingWay:
        return become(Phase::Managed);
    case Phase::Starting:
    case Phase::StartingReplacement:
    case Phase::Managed:
        return true;
    default:
        return false;
    }
}

bool ManagementSocketPhase::terminate()
{
    switch (m_phase) {
    case Phase::AnsweringFirstRemote:
    case Phase::Starting:
    case Phase::StartingGivenRemote:
    case Phase::StartingReplacement:
    case Phase::Managed:
    case Phase::ManagedGivenRemote:
        return become(Phase::Terminated);
    // MakingWay is refused: that program's end is followed by launch(), unless stop() came first.
    default:
        return false;
    }
}

bool ManagementSocketPhase::fail()
{
    switch (m_phase) {
    case Phase::Idle:
    case Phase::Starting:
    case Phase::StartingGivenRemote:
    case Phase::StartingReplacement:
        return become(Phase::Failed);
    default:
        return false;
    }
}
