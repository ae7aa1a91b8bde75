#pragma once

#include <QObject>

// Where the OpenVPN program of a ManagementSocket's run stands, and whether
// it takes another's place. A program given its remote on its command line
// cannot be asked for the next one, so on its reconnect it makes way for one
// that asks. Whether the management connection is open now is the
// connection's own fact: the program may connect again, and may end before
// or after its connection closes.
//
// Each transition answers whether the phase allows it; a refused one
// changes nothing.
class ManagementSocketPhase {
    Q_GADGET

public:
    enum class Phase {
        Idle,
        // The handlers answer the configuration's first remote; nothing runs yet.
        AnsweringFirstRemote,
        // The program runs and has not connected yet: one that asks for its
        // remotes, one given its remote, and one taking the place of a
        // program given its remote.
        Starting,
        StartingGivenRemote,
        StartingReplacement,
        // The program has connected.
        Managed,
        ManagedGivenRemote,
        // The program given its remote ends for one that asks for its remotes.
        MakingWay,
        Terminated,
        Failed,
    };
    Q_ENUM(Phase)

    Phase phase() const { return m_phase; }
    bool is(Phase phase) const { return m_phase == phase; }
    // The program was given its remote, and is to be replaced on its reconnect.
    bool givenRemote() const;
    // The started program has connected.
    bool managed() const;

    bool answerFirstRemote();
    // From the phase before, the program started is one that asks, the one
    // given the first remote, or the replacement of one making way.
    bool launch();
    // Also a program that connects again after its connection closed.
    bool connect();
    bool makeWay();
    // A stopped program is not replaced. Before any program, the run ends
    // with terminate() instead.
    bool stop();
    bool terminate();
    bool fail();

private:
    bool become(Phase phase);

    Phase m_phase = Phase::Idle;
};
